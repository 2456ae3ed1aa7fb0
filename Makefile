# make run   - installs what is missing, builds, opens the demo on the embedded default
# make test  - installs what is missing, builds, runs every test
# make test-fresh - as root: the set-up and make test again in an empty Debian 12 root
BUILD ?= build/main
FUZZBUILD ?= build/fuzz
JOBS ?= $(shell nproc)
export JOBS

.PHONY: deps build run test test-fresh fuzz bench sanitize package clean

deps:
	@bash scripts/install-deps.sh

build: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@bash scripts/run.sh $(BUILD)

test: build
	@bash scripts/test.sh $(BUILD) $(FUZZBUILD)

test-fresh:
	@bash scripts/test-fresh.sh

fuzz: deps
	@bash scripts/fuzz.sh $(FUZZBUILD) 60

# make sanitize - every test again on an AddressSanitizer and UndefinedBehaviorSanitizer build
sanitize: deps
	@bash scripts/sanitize.sh build/sanitize

bench: build
	@bash scripts/bench.sh $(BUILD)

# make soak - clients and faults against the daemon for SOAK_MINUTES (10) on each database
soak: build
	@bash scripts/soak.sh $(BUILD)

package: build
	@cd $(BUILD) && cpack -G DEB

clean:
	rm -rf build
