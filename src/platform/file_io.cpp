#include "src/platform/file_io.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "src/platform/file.h"

namespace trovik::platform {

namespace {

std::string io_error(int errnum, const std::filesystem::path& path) {
  return fmt::format("{} ({})", os_error_text(errnum), path.string());
}

std::filesystem::path folder_or_here(const std::filesystem::path& folder) {
  return folder.empty() ? std::filesystem::path(".") : folder;
}

// Makes what was renamed survive a power cut; a failure changes nothing we
// could act on.
void sync_folder(const std::filesystem::path& folder) {
  const UniqueFd fd(::open(folder_or_here(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) ::fsync(fd.get());
}

// An exclusive lock on a folder for one save; released when it goes.
class FolderLock {
 public:
  explicit FolderLock(const std::filesystem::path& folder)
      : fd_(::open(folder_or_here(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (!fd_) return;
    int rc;
    do {
      rc = ::flock(fd_.get(), LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    held_ = rc == 0;
  }
  [[nodiscard]] bool held() const { return held_; }

 private:
  UniqueFd fd_;
  bool held_ = false;
};

// The temporary files of saves of `name` that were killed before their
// rename: "{name}.tmp." and six characters.
void remove_leftovers(const std::filesystem::path& folder, const std::string& name) {
  const std::string prefix = name + ".tmp.";
  for (const std::filesystem::path& entry : folder_entries(folder).value_or(std::vector<std::filesystem::path>{})) {
    const std::string file = entry.filename().string();
    if (file.size() == prefix.size() + 6 && file.starts_with(prefix)) remove_file(entry);
  }
}

}  // namespace

std::expected<void, std::string> create_private_dirs(const std::filesystem::path& dir) {
  if (dir.empty()) return {};
  // Walk down from the top so that each missing level is made by us, with our mode.
  std::filesystem::path prefix;
  for (const auto& part : dir) {
    prefix /= part;
    if (part == prefix.root_name() || part == prefix.root_directory() || part == "." || part == "..") continue;
    if (::mkdir(prefix.c_str(), 0700) == 0) continue;
    const int err = errno;
    struct stat st {};
    if (err == EEXIST && ::stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    return std::unexpected(os_error_text(err == EEXIST ? ENOTDIR : err));
  }
  return {};
}

namespace {

// Follows `dir` from the root one name at a time, as the system does, and
// gives the folder it leads to. Refused when another user could change where
// a name on the way leads: each folder passed through must be ours or root's
// and, unless sticky (where others may add names but never move ours), not
// writable by anyone else; each link followed must be ours or root's. The
// folder reached is not judged here.
std::expected<std::filesystem::path, std::string> resolve_unchangeable(const std::filesystem::path& dir) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(folder_or_here(dir), ec);
  if (ec) return std::unexpected(io_error(ec.value(), dir));
  // Names still to walk, the next one last.
  std::vector<std::filesystem::path> names;
  const auto push_names = [&names](const std::filesystem::path& path) {
    const std::filesystem::path relative = path.relative_path();
    const std::vector<std::filesystem::path> parts(relative.begin(), relative.end());
    names.insert(names.end(), parts.rbegin(), parts.rend());
  };
  push_names(absolute);
  std::filesystem::path at = "/";
  int links = 0;
  while (!names.empty()) {
    const std::filesystem::path name = std::move(names.back());
    names.pop_back();
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      at = at.parent_path();
      continue;
    }
    struct stat here {};
    if (::lstat(at.c_str(), &here) != 0) return std::unexpected(io_error(errno, at));
    if (here.st_uid != ::geteuid() && here.st_uid != 0) {
      return std::unexpected(fmt::format("another user owns a folder above it ({})", at.string()));
    }
    if ((here.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (here.st_mode & S_ISVTX) == 0) {
      return std::unexpected(fmt::format("others may write into a folder above it ({})", at.string()));
    }
    const std::filesystem::path next = at / name;
    struct stat st {};
    if (::lstat(next.c_str(), &st) != 0) return std::unexpected(io_error(errno, next));
    if (!S_ISLNK(st.st_mode)) {
      at = next;
      continue;
    }
    if (st.st_uid != ::geteuid() && st.st_uid != 0) {
      return std::unexpected(fmt::format("another user's link leads to it ({})", next.string()));
    }
    const std::filesystem::path target = std::filesystem::read_symlink(next, ec);
    if (ec) return std::unexpected(io_error(ec.value(), next));
    if (++links > 40) return std::unexpected(io_error(ELOOP, dir));
    push_names(target);
    if (target.is_absolute()) at = "/";
  }
  return at;
}

}  // namespace

std::expected<void, std::string> ensure_private_folder(const std::filesystem::path& dir) {
  if (auto made = create_private_dirs(dir); !made) {
    return std::unexpected(fmt::format("{} ({})", made.error(), dir.string()));
  }
  // A link could be pointed elsewhere after the check, by whoever may change it.
  struct stat st {};
  if (::lstat(folder_or_here(dir).c_str(), &st) != 0) return std::unexpected(io_error(errno, dir));
  if (S_ISLNK(st.st_mode)) return std::unexpected(fmt::format("the folder is a link ({})", dir.string()));
  const auto real = resolve_unchangeable(dir);
  if (!real) return std::unexpected(real.error());
  if (::lstat(real->c_str(), &st) != 0) return std::unexpected(io_error(errno, dir));
  if (st.st_uid != ::geteuid()) return std::unexpected(fmt::format("the folder is not ours ({})", dir.string()));
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return std::unexpected(fmt::format("others may write into the folder ({})", dir.string()));
  }
  return {};
}

std::expected<void, WriteFailure> write_all(int fd, std::string_view data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(WriteFailure{done, os_error_text(errno)});
    }
    if (n == 0) return std::unexpected(WriteFailure{done, os_error_text(EIO)});
    done += static_cast<std::size_t>(n);
  }
  return {};
}

std::expected<UniqueFd, IoError> create_new_file(const std::filesystem::path& path, unsigned mode) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode)));
  if (!fd) return std::unexpected(os_error(errno));
  return fd;
}

std::expected<void, IoError> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  const int err = errno;
  if (err != EINVAL && err != ENOSYS) return std::unexpected(os_error(err));
  // A file system without the flag (NFS): look first. Only another program
  // renaming into the same name at the same moment could slip in between.
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) return std::unexpected(os_error(EEXIST));
  if (std::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(os_error(errno));
  return {};
}

std::expected<std::filesystem::path, std::string> move_to_free_name(const std::filesystem::path& path,
                                                                    std::string_view suffix, int names) {
  std::filesystem::path first = path;
  first += suffix;
  for (int n = 0; n < names; ++n) {
    std::filesystem::path aside = first;
    if (n > 0) aside += fmt::format(".{}", n);
    auto moved = rename_no_replace(path, aside);
    if (moved) return aside;
    if (moved.error().kind != IoErrorKind::already_exists) {
      return std::unexpected(fmt::format("{} ({})", moved.error().text, aside.string()));
    }
  }
  return std::unexpected(fmt::format("{} and the {} names after it are taken", first.string(), names - 1));
}

void remove_file(const std::filesystem::path& path) { ::unlink(path.c_str()); }

std::expected<void, PlaceFailure> sync_close_rename(UniqueFd& fd, const std::filesystem::path& from,
                                                    const std::filesystem::path& to) {
  const auto failed = [](PlaceStep step, int errnum) { return std::unexpected(PlaceFailure{step, os_error(errnum)}); };
  if (::fsync(fd.get()) != 0) return failed(PlaceStep::sync, errno);
  if (const int err = fd.close_checked(); err != 0) return failed(PlaceStep::close, err);
  if (std::rename(from.c_str(), to.c_str()) != 0) return failed(PlaceStep::rename, errno);
  return {};
}

std::expected<AppendFile, IoError> open_append(const std::filesystem::path& path, unsigned mode) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, static_cast<mode_t>(mode)));
  if (!fd) return std::unexpected(os_error(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(os_error(errno));
  return AppendFile{std::move(fd), static_cast<std::uint64_t>(st.st_size)};
}

std::expected<void, std::string> write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                                                   unsigned mode) {
  const std::filesystem::path folder = target.parent_path();
  if (auto made = create_private_dirs(folder); !made) {
    return std::unexpected(fmt::format("{} ({})", made.error(), folder.string()));
  }
  // Saves into one folder take turns, so that a save may clear what a killed
  // one left behind without touching a save in flight. Without the lock the
  // leftovers wait for a later save.
  const FolderLock lock(folder);
  if (lock.held()) remove_leftovers(folder, target.filename().string());

  // A name of its own for every save, so that two saves at once never write
  // into the same temporary file.
  std::string temp = target.string() + ".tmp.XXXXXX";
  UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (!fd) return std::unexpected(io_error(errno, temp));

  const auto fail = [&](std::string error) {
    fd.reset();
    remove_file(temp);
    return std::unexpected(std::move(error));
  };
  // mkostemp makes the file 0600.
  if (mode != 0600 && ::fchmod(fd.get(), static_cast<mode_t>(mode)) != 0) return fail(io_error(errno, temp));
  if (auto written = write_all(fd.get(), bytes); !written) {
    return fail(fmt::format("{} ({})", written.error().error, temp));
  }
  if (auto placed = sync_close_rename(fd, temp, target); !placed) {
    const PlaceFailure& failure = placed.error();
    return fail(fmt::format("{} ({})", failure.error.text,
                            failure.step == PlaceStep::rename ? target.string() : temp));
  }
  sync_folder(folder);
  return {};
}

}  // namespace trovik::platform
