/*
 * Checks on real files how the library decides that a file is in use, and what TTextFile writes
 * and raises. The fixture makes a temporary directory stand for drive C, so a name such as
 * C:\data.txt and the native path in FPath reach the same file. Hold and Release keep that file
 * busy from a second process, because fcntl locks do not conflict within the process that owns
 * them. IoError turns a raised error into a pair that can be compared.
 */
#include "fixed_settings.h"
#include "rtl/exceptions.h"
#include "rtl/files.h"
#include "rtl/paths.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace rtl;

namespace {

class Files : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(FDir.isValid());
        SetDriveRoot(FDir.path());
        FPath = FDir.path() + "/data.txt";
        // The local QFile is flushed and closed when SetUp returns, so this process has no writer
        // open on the file when a test starts.
        QFile f(FPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    // The drive root outlives the fixture, so it is cleared before FDir removes the directory it
    // points to.
    void TearDown() override { SetDriveRoot(QString()); }

    // A child process that holds the file: 'w' open for writing, 'r' open for reading, 'l' a
    // read lock (fcntl) and 'f' an exclusive flock, both on a descriptor open for reading only.
    pid_t Hold(char Mode) {
        // The pipe carries one byte from the child to say that the file is now held.
        int ready[2];
        if (pipe(ready) != 0) return -1;
        const QByteArray path = QFile::encodeName(FPath);
        const pid_t pid = fork();
        if (pid == 0) {
            const int fd = ::open(path.constData(), Mode == 'w' ? O_WRONLY : O_RDONLY);
            if (Mode == 'l') {
                // The zeroed start and length, counted from SEEK_SET, make the lock cover the
                // whole file.
                struct flock lk {};
                lk.l_type = F_RDLCK;
                lk.l_whence = SEEK_SET;
                fcntl(fd, F_SETLK, &lk);
            } else if (Mode == 'f') {
                flock(fd, LOCK_EX);
            }
            (void)!write(ready[1], "1", 1);
            // Sleeping here keeps the descriptor and its lock alive until Release kills the
            // process.
            pause();
            _exit(0);
        }
        // Blocks until the child's byte arrives, which is sent after the open and the lock.
        // Without this wait the caller could probe the file too early.
        char c;
        (void)!read(ready[0], &c, 1);
        close(ready[0]);
        close(ready[1]);
        return pid;
    }
    // Killing the child makes the kernel close its descriptor and drop its lock. Waiting for it
    // ensures that this has happened before the caller probes again, and leaves no zombie.
    static void Release(pid_t pid) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }

    QTemporaryDir FDir;
    QString FPath;
};

// The code and message of the input-output error raised by F.
template <class F>
std::pair<int, QString> IoError(F f) {
    // A call that raises nothing gives code 0 and an empty message; exceptions of other types pass
    // through to the test.
    try {
        f();
    } catch (const EInOutError& e) {
        return {e.ErrorCode, e.Message()};
    }
    return {0, QString()};
}

} // namespace

TEST_F(Files, ExclusiveOpenTest) {
    const QString name = QStringLiteral("C:\\DATA.TXT");
    EXPECT_TRUE(CanOpenExclusive(name));
    EXPECT_FALSE(IsFileInUse(name));
    EXPECT_FALSE(IsFileInUse(QStringLiteral("C:\\missing.txt")));

    // A plain reader does not count as use, but a lock does, even on a descriptor opened for
    // reading.
    const struct { char Mode; bool InUse; } cases[] = {{'w', true}, {'l', true}, {'f', true}, {'r', false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, c.Mode));
        const pid_t pid = Hold(c.Mode);
        // Must stop here on -1, since kill(-1) in Release would signal every process the user may
        // signal.
        ASSERT_GT(pid, 0);
        EXPECT_EQ(IsFileInUse(name), c.InUse) << c.Mode;
        Release(pid);
        EXPECT_FALSE(IsFileInUse(name)) << c.Mode;
    }

    QFile::setPermissions(FPath, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    EXPECT_TRUE(IsFileInUse(name));  // read-only, also for a superuser
    QFile::setPermissions(FPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_FALSE(IsFileInUse(name));
}

TEST_F(Files, OwnWritersAreSeen) {
    const QString name = QStringLiteral("c:\\data.txt");
    {
        // The inner scope ends the lock's life, so the check after it sees the file free again.
        TFileWriteLock lock(name);
        EXPECT_TRUE(lock.Locked());
        EXPECT_TRUE(IsFileInUse(name));
    }
    EXPECT_FALSE(IsFileInUse(name));
    TTextFile tx;
    tx.AssignFile(name);
    tx.Rewrite();
    EXPECT_TRUE(IsFileInUse(name));
    tx.CloseFile();
    EXPECT_FALSE(IsFileInUse(name));
}

TEST_F(Files, TextFileLines) {
    TTextFile tx;
    tx.AssignFile(QStringLiteral("C:\\log.txt"));
    tx.Rewrite();
    tx.WriteLn(QString::fromUtf8("línea 1"));
    tx.WriteLn();
    tx.CloseFile();
    // Append reopens the name assigned earlier and continues at the end of the text.
    tx.Append();
    tx.Write(QStringLiteral("fin"));
    tx.CloseFile();
    QFile f(FDir.path() + "/log.txt");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The text is stored as UTF-8, so í takes the bytes C3 AD. WriteLn ends a line with CR LF,
    // even an empty one, and Write adds nothing.
    EXPECT_EQ(f.readAll(), QByteArray("l\xC3\xADnea 1\r\n\r\nfin"));
    tx.Rewrite();  // truncates
    tx.CloseFile();
    EXPECT_EQ(QFile(FDir.path() + "/log.txt").size(), 0);
}

TEST_F(Files, TextFileErrors) {
    using Result = std::pair<int, QString>;
    TTextFile tx;
    EXPECT_EQ(IoError([&] { tx.WriteLn(QStringLiteral("x")); }), Result(103, "Archivo no abierto"));
    EXPECT_EQ(IoError([&] { tx.CloseFile(); }), Result(103, "Archivo no abierto"));
    EXPECT_EQ(IoError([&] { tx.Rewrite(); }), Result(2, "Archivo no encontrado"));  // no name assigned
    tx.AssignFile(QStringLiteral("C:\\missing.txt"));
    EXPECT_EQ(IoError([&] { tx.Append(); }), Result(2, "Archivo no encontrado"));
    // A missing folder gives code 3, unlike the missing file above, which gives 2.
    tx.AssignFile(QStringLiteral("C:\\no\\such\\folder\\x.txt"));
    EXPECT_EQ(IoError([&] { tx.Rewrite(); }), Result(3, QString::fromUtf8("Nombre de archivo no válido")));
    tx.AssignFile(QStringLiteral("C:\\"));
    EXPECT_EQ(IoError([&] { tx.Rewrite(); }).first, 5);  // a folder
    QFile::setPermissions(FPath, QFileDevice::ReadOwner);
    tx.AssignFile(QStringLiteral("C:\\data.txt"));
    EXPECT_EQ(IoError([&] { tx.Rewrite(); }), Result(5, "Acceso a archivo denegado"));
    EXPECT_EQ(IoError([&] { tx.Append(); }), Result(5, "Acceso a archivo denegado"));
    // A failed Rewrite or Append leaves the object closed.
    EXPECT_FALSE(tx.IsOpen());
}
