#pragma once
// Exclusive-open checks, the write lock our own writers hold, and text files for line output.
#include <QFile>
#include <QString>
#include <memory>

namespace rtl {

/// True when the file can be opened for reading and writing and no process holds a lock on it
/// (see WriteLock). Linux cannot tell whether another process merely has the file open.
bool CanOpenExclusive(const QString& FileName);
/// The file exists and cannot be opened for exclusive use.
bool IsFileInUse(const QString& FileName);

/// Held by the project's own writers while they write a file, so CanOpenExclusive sees them:
/// an advisory exclusive lock (fcntl) on an open descriptor of the file.
class TFileWriteLock {
public:
    explicit TFileWriteLock(const QString& FileName);  // file mapped by MapPath, created if missing
    ~TFileWriteLock();
    TFileWriteLock(const TFileWriteLock&) = delete;
    TFileWriteLock& operator=(const TFileWriteLock&) = delete;
    bool Locked() const { return FFd >= 0 && FLocked; }

private:
    int FFd = -1;
    bool FLocked = false;
};

/// A text file for line output: AssignFile, Rewrite or Append, WriteLn, CloseFile. Failures
/// raise EInOutError with the platform's messages ("Archivo no abierto" when not open).
/// While open it holds a TFileWriteLock.
class TTextFile {
public:
    TTextFile() = default;
    ~TTextFile();
    TTextFile(const TTextFile&) = delete;
    TTextFile& operator=(const TTextFile&) = delete;

    void AssignFile(const QString& FileName);  // mapped by MapPath
    void Rewrite();  // create or truncate
    void Append();   // open at the end; the file must exist
    void Write(const QString& Text);
    void WriteLn(const QString& Line = QString());
    void CloseFile();
    bool IsOpen() const { return FFile && FFile->isOpen(); }
    const QString& FileName() const { return FName; }

private:
    void Open(bool Truncate);
    QString FName;
    std::unique_ptr<QFile> FFile;
    std::unique_ptr<TFileWriteLock> FLock;
};

} // namespace rtl
