/*
 * Turns a path into what opening a document needs: a stable key for it, the file's bytes, or a
 * translated sentence saying why they could not be had. Failures are mapped to errno values where
 * one fits, so that a single switch holds their wording. Nothing is kept between calls.
 */
#include "Document/DocumentFile.h"

#include "Support/DocumentLimit.h"
#include "Support/GRef.h"
#include "Support/RegularFile.h"
#include "Support/Translation.h"

#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace orza::DocumentFile {

namespace {

std::string reasonForErrno(int error)
{
  switch (error) {
  case ENOENT:
  case ENOTDIR:
    return _("The file does not exist.");
  case EACCES:
  case EPERM:
    return _("You do not have permission to read it.");
  case EISDIR:
    return _("It is a folder, not a file.");
  case ELOOP:
    return _("It is a link that points back at itself.");
  case ENAMETOOLONG:
    return _("Its name is too long.");
  default:
    // GLib gives the system's description in the user's language already.
    return std::string(g_strerror(error)) + ".";
  }
}

ReadResult failure(std::string reason)
{
  ReadResult result;
  result.reason = std::move(reason);
  return result;
}

} // namespace

std::string noMemoryReason()
{
  return reasonForErrno(ENOMEM);
}

std::string canonicalPath(std::string_view path)
{
  std::string input(path);
  GCharPtr absolute(g_canonicalize_filename(input.c_str(), nullptr));
  // realpath allocates its answer with malloc, hence the C deleter. It returns null when a part of
  // the path is missing, and the merely normalised path is used instead.
  std::unique_ptr<char, CFreeDeleter> resolved(realpath(absolute.get(), nullptr));
  return resolved ? std::string(resolved.get()) : std::string(absolute.get());
}

ReadResult read(const std::string& path)
{
  RegularFile::Options options;
  options.maxBytes = kMaxDocumentBytes;
  RegularFile::Result file = RegularFile::read(path, options);
  switch (file.status) {
  case RegularFile::Status::Read: {
    ReadResult result;
    result.ok = true;
    result.bytes = std::move(file.bytes);
    return result;
  }
  case RegularFile::Status::IsDirectory:
    return failure(reasonForErrno(EISDIR));
  case RegularFile::Status::NotRegular:
    return failure(_("It is not a regular file."));
  // The reason stays empty here: the size alone tells the caller what happened.
  case RegularFile::Status::TooLarge: {
    ReadResult result;
    // A file that grew past the limit while it was read is at least one byte longer.
    result.tooLarge = std::max(file.size, kMaxDocumentBytes + 1);
    return result;
  }
  case RegularFile::Status::NoMemory:
    return failure(reasonForErrno(ENOMEM));
  case RegularFile::Status::SystemError:
    break;
  }
  return failure(reasonForErrno(file.error));
}

Target target(const std::string& path)
{
  const auto at = path.rfind('#');
  // The last "#" splits, so "a#b.md#usage" gives "a#b.md" and "usage". A "#" in first place leaves
  // no file name before it, so the path stays whole.
  if (at == std::string::npos || at == 0 || g_file_test(path.c_str(), G_FILE_TEST_EXISTS))
    return {path, {}};
  std::string file = path.substr(0, at);
  // When the shorter name does not exist either, the path is kept as given, and a failed opening
  // then names it in full.
  if (!g_file_test(file.c_str(), G_FILE_TEST_EXISTS))
    return {path, {}};
  return {std::move(file), path.substr(at + 1)};
}

} // namespace orza::DocumentFile
