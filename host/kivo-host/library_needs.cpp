/*
 * Reads names out of ELF files with positioned reads, without mapping or running them, then turns
 * those names into a load order. ReadLibraryNeeds goes from the ELF header to the program headers,
 * then to the dynamic section and its string table. LoadOrder takes one such result per file, at
 * the same index, and walks depth first from each file to the files that provide what it needs.
 */
#include "library_needs.h"

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <map>

namespace {

class File {
public:
  // A failed open isn't reported here: fd_ stays negative, each read then returns -1, and the
  // caller sees a failed Read.
  explicit File(const char* path) : fd_(open(path, O_RDONLY | O_CLOEXEC)) {}
  ~File() {
    if (fd_ >= 0) close(fd_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  ssize_t ReadSome(void* to, size_t size, uint64_t offset) const {
    return fd_ >= 0 ? pread(fd_, to, size, static_cast<off_t>(offset)) : -1;
  }
  // A short read counts as failure, so a truncated file never leaves a half-filled structure in
  // use.
  bool Read(void* to, size_t size, uint64_t offset) const {
    return ReadSome(to, size, offset) == ssize_t(size);
  }

private:
  int fd_;
};

// The file offset of a virtual address, through the LOAD segment holding it.
bool FileOffset(const std::vector<Elf64_Phdr>& segments, uint64_t address, uint64_t& offset) {
  for (const Elf64_Phdr& segment : segments) {
    // The bound is p_filesz because bytes past it exist only in memory. With p_vaddr 0x1000 and
    // p_offset 0x400, address 0x1200 lies at file offset 0x600.
    if (segment.p_type == PT_LOAD && address >= segment.p_vaddr &&
        address < segment.p_vaddr + segment.p_filesz) {
      offset = segment.p_offset + (address - segment.p_vaddr);
      return true;
    }
  }
  return false;
}

// The text at `offset`, up to its terminating zero (or the end of the file).
std::string ReadText(const File& file, uint64_t offset) {
  std::string text;
  char piece[256];
  for (;;) {
    const ssize_t got = file.ReadSome(piece, sizeof piece, offset + text.size());
    if (got <= 0) return text;
    const void* end = memchr(piece, '\0', size_t(got));
    if (end != nullptr) return text.append(piece, static_cast<const char*>(end) - piece);
    text.append(piece, size_t(got));
  }
}

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

bool ReadLibraryNeeds(const char* path, LibraryNeeds& needs) {
  needs = {};
  File file(path);
  Elf64_Ehdr header;
  if (!file.Read(&header, sizeof header, 0) || memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
      header.e_phentsize != sizeof(Elf64_Phdr))
    return false;
  std::vector<Elf64_Phdr> segments(header.e_phnum);
  if (!file.Read(segments.data(), segments.size() * sizeof(Elf64_Phdr), header.e_phoff))
    return false;
  for (const Elf64_Phdr& segment : segments) {
    if (segment.p_type != PT_DYNAMIC) continue;
    std::vector<Elf64_Dyn> entries(segment.p_filesz / sizeof(Elf64_Dyn));
    if (!file.Read(entries.data(), entries.size() * sizeof(Elf64_Dyn), segment.p_offset))
      return false;
    // DT_STRTAB holds a virtual address and may come after the DT_NEEDED entries, so one pass
    // finds the table before a second reads names from it.
    uint64_t strings = 0, strtabOffset = 0;
    for (const Elf64_Dyn& entry : entries)
      if (entry.d_tag == DT_STRTAB) strings = entry.d_un.d_ptr;
    if (!FileOffset(segments, strings, strtabOffset)) return false;
    for (const Elf64_Dyn& entry : entries) {
      if (entry.d_tag == DT_NULL) break;
      if (entry.d_tag == DT_NEEDED)
        needs.needed.push_back(ReadText(file, strtabOffset + entry.d_un.d_val));
      if (entry.d_tag == DT_SONAME) needs.soname = ReadText(file, strtabOffset + entry.d_un.d_val);
    }
  }
  // A file without a dynamic segment also gets here, with both fields empty.
  return true;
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
