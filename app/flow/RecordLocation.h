#pragma once
// Where the play record "my.dat" is kept. A copy of the toy in a folder of the user's keeps the
// record beside itself; one installed where the user cannot write (a system-wide install)
// keeps it in the user's data folder, so that writing it at the close cannot fail for want of
// permission. A packaged toy keeps it there for every user, root too: the package's folder
// holds the package's files only, and removing the package removes the folder.
#include <string>

// The folder (with its final '/') a system package installs the toy into; empty in a build
// that is not a package's.
std::string PackagedToyFolder();

// The record file for a toy whose files are in `folder` (with its final '/'):
// DataHomeRecordFileName() when `folder` is `packagedFolder`; otherwise `folder` + "my.dat"
// while the user can create files in `folder` or already may write the "my.dat" there, and
// DataHomeRecordFileName() when not. Decided afresh on every call.
std::string RecordFileName(const std::string& folder,
                           const std::string& packagedFolder = PackagedToyFolder());

// The same, for writing: when the record goes to the user's data folder, the folders on its way
// that do not exist yet are made first (MakeRecordFolder).
std::string RecordFileNameForWriting(const std::string& folder,
                                     const std::string& packagedFolder = PackagedToyFolder());

// $XDG_DATA_HOME/lumeko2/my.dat, with ~/.local/share when XDG_DATA_HOME is unset, empty or not
// an absolute path. Raises EInOutError when no home folder is known.
std::string DataHomeRecordFileName();

// Creates the folders above `fileName` that do not exist yet, for the user alone (0700, as a
// data folder that did not exist should be). Raises EInOutError when one cannot be made.
void MakeRecordFolder(const std::string& fileName);
