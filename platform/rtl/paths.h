#pragma once
// File names and the mapping of fixed Windows paths ("C:\Varnek\...") to local files.
#include <QString>

namespace rtl {

/// The folder standing for the drive root "C:\": $VARNEK_DRIVE_ROOT, else the "DriveRoot" key
/// of <config>/varnek/varnek.ini ([Paths]), else <user data>/varnek/drive_c.
QString DriveRoot();
/// Overrides the drive root for this process (tests); an empty text restores the lookup.
void SetDriveRoot(const QString& Folder);

/// A Windows path ("C:\a\b", "\a\b") becomes a path under DriveRoot(); other paths are kept.
/// Both separators are accepted. Each component that exists is matched without regard to case,
/// so "C:\Varnek\Version\Textos.ini" and "c:\varnek\version\textos.ini" reach one file.
QString MapPath(const QString& WindowsOrLocalPath);

/// Splits as the platform does, '\' and '/' both count as delimiters, ':' ends a drive.
QString ExtractFilePath(const QString& FileName);  // with the trailing delimiter
QString ExtractFileDir(const QString& FileName);   // without it
QString ExtractFileName(const QString& FileName);
QString ExtractFileExt(const QString& FileName);   // with the dot, "" when none
QString ChangeFileExt(const QString& FileName, const QString& Extension);
QString IncludeTrailingPathDelimiter(const QString& Path);
QString ExcludeTrailingPathDelimiter(const QString& Path);

/// These map their argument with MapPath first.
bool ForceDirectories(const QString& Dir);
bool FileExists(const QString& FileName);
bool DirectoryExists(const QString& Dir);
bool DeleteFile(const QString& FileName);

/// The full name of the running executable.
QString ParamStr0();
QString ExeName();

} // namespace rtl
