#include "library_needs.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

// The longest name taken from a dynamic section: the longest path Linux
// opens, so that no name runs on through a file's strings.
constexpr size_t kLongestName = 4096;

// A regular file opened without waiting (a FIFO or a device under a mod's
// name would block in open or read), each read checked against its size.
class File {
public:
  explicit File(const char* path) : fd_(open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)) {
    if (fd_ < 0) {
      why_ = strerror(errno);
      return;
    }
    struct stat st;
    if (fstat(fd_, &st) != 0)
      why_ = strerror(errno);
    else if (S_ISDIR(st.st_mode))
      why_ = "a directory";
    else if (!S_ISREG(st.st_mode))
      why_ = "not a regular file";
    else
      size_ = static_cast<uint64_t>(st.st_size);
  }
  ~File() {
    if (fd_ >= 0) close(fd_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Empty when the file opened as a regular file, else why not.
  const char* Why() const { return why_; }
  uint64_t Size() const { return size_; }
  bool Holds(uint64_t offset, uint64_t size) const {
    return offset <= size_ && size <= size_ - offset;
  }
  // All of [offset, offset + size), which the file must hold.
  bool Read(void* to, size_t size, uint64_t offset) const {
    if (!Holds(offset, size)) return false;
    char* at = static_cast<char*>(to);
    while (size > 0) {
      const ssize_t got = pread(fd_, at, size, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      at += got;
      size -= size_t(got);
      offset += uint64_t(got);
    }
    return true;
  }

private:
  int fd_;
  const char* why_ = "";
  uint64_t size_ = 0;
};

// The file offset of a virtual address, through the LOAD segment holding it.
bool FileOffset(const Elf64_Phdr* segments, size_t count, uint64_t address, uint64_t& offset) {
  for (size_t i = 0; i < count; ++i) {
    const Elf64_Phdr& segment = segments[i];
    if (segment.p_type == PT_LOAD && address >= segment.p_vaddr &&
        address - segment.p_vaddr < segment.p_filesz &&
        segment.p_offset <= UINT64_MAX - (address - segment.p_vaddr)) {
      offset = segment.p_offset + (address - segment.p_vaddr);
      return true;
    }
  }
  return false;
}

// The name at `at` of the string table [table, table + tableSize), which
// must end within the table and within kLongestName.
bool ReadName(const File& file, uint64_t table, uint64_t tableSize, uint64_t at,
              std::string& name) {
  if (at >= tableSize) return false;
  char piece[256];
  name.clear();
  for (uint64_t offset = table + at, left = tableSize - at;
       left > 0 && name.size() < kLongestName;) {
    const size_t want = size_t(std::min<uint64_t>({sizeof piece, left, file.Size() - offset}));
    if (want == 0 || !file.Read(piece, want, offset)) return false;
    const void* end = memchr(piece, '\0', want);
    if (end != nullptr) {
      name.append(piece, static_cast<const char*>(end) - piece);
      return name.size() < kLongestName;
    }
    name.append(piece, want);
    offset += want;
    left -= want;
  }
  return false;
}

// Calls `each` with the entries of the dynamic section at `offset` of
// `size` bytes, up to DT_NULL; false when the file does not hold them.
template <class Each>
bool ForEachEntry(const File& file, uint64_t offset, uint64_t size, Each&& each) {
  Elf64_Dyn chunk[64];
  for (uint64_t count = size / sizeof(Elf64_Dyn), done = 0; done < count;) {
    const size_t n = size_t(std::min<uint64_t>(count - done, std::size(chunk)));
    if (!file.Read(chunk, n * sizeof(Elf64_Dyn), offset + done * sizeof(Elf64_Dyn))) return false;
    for (size_t i = 0; i < n; ++i) {
      if (chunk[i].d_tag == DT_NULL) return true;
      if (!each(chunk[i])) return false;
    }
    done += n;
  }
  return true;
}

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The needs of the file at `path`; nullptr, else why it is refused.
const char* ReadNeeds(const char* path, LibraryNeeds& needs) {
  const File file(path);
  if (*file.Why() != '\0') return file.Why();
  Elf64_Ehdr header;
  if (file.Size() < SELFMAG || !file.Read(&header, SELFMAG, 0) ||
      memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
    return "not an ELF file";
  if (!file.Read(&header, sizeof header, 0)) return "truncated: its ELF header runs past its end";
  if (header.e_ident[EI_CLASS] != ELFCLASS64) return "not a 64-bit ELF file";
  if (header.e_ident[EI_DATA] != ELFDATA2LSB) return "not a little-endian ELF file";
  if (header.e_phentsize != sizeof(Elf64_Phdr))
    return "its program headers are not of 64-bit ELF's size";
  // At most 65,535 headers of 56 bytes, and only what the file holds.
  if (!file.Holds(header.e_phoff, uint64_t(header.e_phnum) * sizeof(Elf64_Phdr)))
    return "truncated: its program headers run past its end";
  std::vector<Elf64_Phdr> segments(header.e_phnum);
  if (!file.Read(segments.data(), segments.size() * sizeof(Elf64_Phdr), header.e_phoff))
    return "its program headers cannot be read";
  for (const Elf64_Phdr& segment : segments) {
    if (segment.p_type != PT_DYNAMIC) continue;
    if (!file.Holds(segment.p_offset, segment.p_filesz))
      return "truncated: its dynamic section runs past its end";
    uint64_t strings = 0, stringsSize = 0, table = 0;
    bool sized = false;
    if (!ForEachEntry(file, segment.p_offset, segment.p_filesz, [&](const Elf64_Dyn& entry) {
          if (entry.d_tag == DT_STRTAB) strings = entry.d_un.d_ptr;
          if (entry.d_tag == DT_STRSZ) {
            stringsSize = entry.d_un.d_val;
            sized = true;
          }
          return true;
        }))
      return "its dynamic section cannot be read";
    if (!FileOffset(segments.data(), segments.size(), strings, table) || table > file.Size())
      return "its dynamic section's names lie outside the file";
    // Without DT_STRSZ, or with one past the file's end, the names run at
    // most to the end of the file.
    if (!sized || !file.Holds(table, stringsSize)) stringsSize = file.Size() - table;
    bool named = true;
    if (!ForEachEntry(file, segment.p_offset, segment.p_filesz, [&](const Elf64_Dyn& entry) {
          if (entry.d_tag != DT_NEEDED && entry.d_tag != DT_SONAME) return true;
          std::string name;
          named = ReadName(file, table, stringsSize, entry.d_un.d_val, name);
          if (!named) return false;
          if (entry.d_tag == DT_NEEDED)
            needs.needed.push_back(std::move(name));
          else
            needs.soname = std::move(name);
          return true;
        }))
      return named ? "its dynamic section cannot be read"
                   : "a name in its dynamic section is unterminated, too long "
                     "or outside its string table";
  }
  return nullptr;
}

} // namespace

bool ReadLibraryNeeds(const char* path, LibraryNeeds& needs, std::string* reason) {
  needs = {};
  const char* why = ReadNeeds(path, needs);
  if (why == nullptr) return true;
  needs = {};
  if (reason != nullptr) *reason = why;
  return false;
}

std::vector<size_t> LoadOrder(const std::vector<std::string>& files,
                              const std::vector<LibraryNeeds>& needs) {
  std::map<std::string, size_t> provider;
  for (size_t i = 0; i < files.size(); ++i) {
    // emplace keeps the first entry, so when two files share a name the earlier one provides it.
    provider.emplace(BaseName(files[i]), i);
    if (!needs[i].soname.empty()) provider.emplace(needs[i].soname, i);
  }
  std::vector<size_t> order;
  std::vector<char> placed(files.size(), 0); // 0 not yet, 1 on the way, 2 placed
  // The lambda receives itself as `self` in order to recurse. A file is appended after its
  // providers: if file 0 needs file 1, the order is 1, 0. If they need each other, file 1 finds
  // file 0 on the way, skips it, and the order is again 1, 0.
  auto place = [&](auto& self, size_t i) -> void {
    if (placed[i] != 0) return; // a file that needs itself round a cycle loads as it can
    placed[i] = 1;
    for (const std::string& name : needs[i].needed) {
      auto found = provider.find(name);
      if (found != provider.end()) self(self, found->second);
    }
    placed[i] = 2;
    order.push_back(i);
  };
  for (size_t i = 0; i < files.size(); ++i)
    place(place, i);
  return order;
}
