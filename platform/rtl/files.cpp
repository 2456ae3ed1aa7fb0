/*
 * Tells whether a file is free to be written, and writes text files whose failures surface as
 * EInOutError with Spanish messages. CanOpenExclusive opens the file, tests it for locks of three
 * kinds and then searches /proc for another descriptor with write access. TTextFile needs a name
 * first, then Rewrite or Append, and only then accepts text. While open it also holds a
 * TFileWriteLock, a kind of lock that CanOpenExclusive detects.
 */
#include "files.h"

#include "exceptions.h"
#include "paths.h"

#include <QDir>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rtl {

namespace {

constexpr char kLineBreak[] = "\r\n";  // the platform's line break, kept for files read elsewhere

QString IoMessage(int code) {
    switch (code) {
    case 2: return QStringLiteral("Archivo no encontrado");
    case 3: return QStringLiteral("Nombre de archivo no válido");
    case 4: return QStringLiteral("Demasiados archivos abiertos");
    case 5: return QStringLiteral("Acceso a archivo denegado");
    case 101: return QStringLiteral("Disco lleno");
    case 103: return QStringLiteral("Archivo no abierto");
    case 105: return QStringLiteral("Archivo no abierto para salida");
    default: return QStringLiteral("Error de E/S %1").arg(code);
    }
}

[[noreturn]] void RaiseIo(int code) { throw EInOutError(IoMessage(code), code); }

int CodeForErrno(int e) {
    switch (e) {
    case ENOENT: return 2;
    case ENOTDIR: case ENAMETOOLONG: case EINVAL: return 3;
    case EMFILE: case ENFILE: return 4;
    case EACCES: case EPERM: case EISDIR: case EROFS: case ETXTBSY: return 5;
    case ENOSPC: case EDQUOT: return 101;
    // An errno with no counterpart above is passed on unchanged as the code; 5 covers the case
    // where none is set.
    default: return e > 0 ? e : 5;
    }
}

// Whether a process other than this descriptor holds the file (dev, ino) open for writing.
// Sees only processes whose descriptors this user may read.
bool OpenForWritingElsewhere(dev_t dev, ino_t ino, int ownFd) {
    DIR* proc = opendir("/proc");
    if (!proc) return false;
    const pid_t self = getpid();
    bool found = false;
    while (!found) {
        dirent* p = readdir(proc);
        if (!p) break;
        char* end = nullptr;
        long pid = std::strtol(p->d_name, &end, 10);
        // Entries such as "self" or "meminfo" are not processes: they give 0 or leave text behind
        // the number.
        if (pid <= 0 || *end) continue;
        char fdDir[64];
        std::snprintf(fdDir, sizeof fdDir, "/proc/%ld/fd", pid);
        DIR* fds = opendir(fdDir);
        if (!fds) continue;
        while (dirent* f = readdir(fds)) {
            long fd = std::strtol(f->d_name, &end, 10);
            if (*end || f->d_name[0] == '.') continue;
            // The caller's own probe is open for reading and writing and would otherwise match
            // itself. Other descriptors of this process still count.
            if (pid == self && fd == ownFd) continue;
            char link[96];
            std::snprintf(link, sizeof link, "%s/%ld", fdDir, fd);
            struct stat st;
            // stat follows the link to the open file itself, so device and inode identify it
            // whatever name it was opened by.
            if (stat(link, &st) != 0 || st.st_dev != dev || st.st_ino != ino) continue;
            char info[96];
            std::snprintf(info, sizeof info, "/proc/%ld/fdinfo/%ld", pid, fd);
            if (FILE* fi = std::fopen(info, "r")) {
                char line[128];
                while (std::fgets(line, sizeof line, fi)) {
                    unsigned long flags = 0;
                    // The kernel prints these flags in octal, hence %lo. A read-only descriptor
                    // has neither of the two access bits tested below.
                    if (std::sscanf(line, "flags: %lo", &flags) == 1) {
                        if (flags & (O_WRONLY | O_RDWR)) found = true;
                        break;
                    }
                }
                std::fclose(fi);
            }
            if (found) break;
        }
        closedir(fds);
    }
    closedir(proc);
    return found;
}

} // namespace

// Each test can only turn ok to false. No lock is kept on return, so the answer describes this
// moment and reserves nothing.
bool CanOpenExclusive(const QString& FileName) {
    const QByteArray path = QFile::encodeName(MapPath(FileName));
    int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    // A file nobody may write is read-only, for every user (as the read-only attribute is).
    bool ok = fstat(fd, &st) == 0 && (st.st_mode & 0222) != 0 && S_ISREG(st.st_mode);
    struct flock lk {};
    lk.l_type = F_WRLCK;
    lk.l_whence = SEEK_SET;
    if (ok && fcntl(fd, F_OFD_GETLK, &lk) == 0 && lk.l_type != F_UNLCK) ok = false;
    if (ok) {
        // The query above overwrote the type in lk with F_UNLCK when it found no conflict, so the
        // request has to be filled in again.
        lk = {};
        lk.l_type = F_WRLCK;
        lk.l_whence = SEEK_SET;
        if (fcntl(fd, F_GETLK, &lk) == 0 && lk.l_type != F_UNLCK) ok = false;
    }
    if (ok) {
        // flock has no query form: the lock is taken without waiting and given back at once.
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) ok = false;
        else flock(fd, LOCK_UN);
    }
    if (ok && OpenForWritingElsewhere(st.st_dev, st.st_ino, fd)) ok = false;
    ::close(fd);
    return ok;
}

bool IsFileInUse(const QString& FileName) { return FileExists(FileName) && !CanOpenExclusive(FileName); }

// Neither waits nor raises: if the open or the lock fails, Locked() returns false and the caller
// decides what to do.
TFileWriteLock::TFileWriteLock(const QString& FileName) {
    const QByteArray path = QFile::encodeName(MapPath(FileName));
    // Without O_TRUNC the existing content stays intact; the descriptor serves only to carry the
    // lock.
    FFd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (FFd < 0) return;
    struct flock lk {};
    lk.l_type = F_WRLCK;
    lk.l_whence = SEEK_SET;
    // This kind of lock belongs to the open file description, so closing another descriptor of the
    // same file does not drop it.
    FLocked = fcntl(FFd, F_OFD_SETLK, &lk) == 0;
}

TFileWriteLock::~TFileWriteLock() {
    if (FFd >= 0) ::close(FFd);  // closing the descriptor releases its lock
}

TTextFile::~TTextFile() {
    // Runs before the members are destroyed, so buffered text is written while FLock is still
    // held.
    if (FFile) FFile->close();
}

void TTextFile::AssignFile(const QString& FileName) {
    if (IsOpen()) CloseFile();
    FName = FileName;
}

void TTextFile::Open(bool Truncate) {
    if (IsOpen()) CloseFile();
    if (FName.isEmpty()) RaiseIo(2);
    const QString path = MapPath(FName);
    const QByteArray native = QFile::encodeName(path);
    int flags = O_WRONLY | O_CLOEXEC | (Truncate ? O_CREAT | O_TRUNC : O_APPEND);
    struct stat st;
    // The mode bits are tested before opening because a privileged user could open, and with
    // O_TRUNC empty, a file marked read-only.
    if (::stat(native.constData(), &st) == 0 && (st.st_mode & 0222) == 0) RaiseIo(5);  // read-only
    int fd = ::open(native.constData(), flags, 0666);
    if (fd < 0) {
        // A missing folder is a bad path; a missing file to append to is not found.
        RaiseIo(errno == ENOENT && Truncate ? 3 : CodeForErrno(errno));
    }
    auto file = std::make_unique<QFile>();
    // With AutoCloseHandle the QFile closes fd from here on. NotOpen is zero and adds no flag to
    // WriteOnly.
    if (!file->open(fd, QIODevice::WriteOnly | (Truncate ? QIODevice::NotOpen : QIODevice::Append),
                    QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        RaiseIo(5);
    }
    FFile = std::move(file);
    FLock = std::make_unique<TFileWriteLock>(path);
}

void TTextFile::Rewrite() { Open(true); }
void TTextFile::Append() { Open(false); }

void TTextFile::Write(const QString& Text) {
    if (!IsOpen()) RaiseIo(103);
    const QByteArray bytes = Text.toUtf8();
    // The flush empties QFile's buffer on each call, so a failed write is raised here and not lost
    // at closing. Any failure is reported as code 101.
    if (FFile->write(bytes) != bytes.size() || !FFile->flush()) RaiseIo(101);
}

void TTextFile::WriteLn(const QString& Line) { Write(Line + QLatin1String(kLineBreak)); }

void TTextFile::CloseFile() {
    if (!IsOpen()) RaiseIo(103);
    // The file is closed before the lock is released, so the last bytes are out when others see it
    // as free.
    FFile->close();
    FFile.reset();
    FLock.reset();
}

} // namespace rtl
