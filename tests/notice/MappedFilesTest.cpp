#include <elf.h>
#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "programs/support/WindowRoad.h"

// The open-source notice the program carries against what the running program maps: every
// shared object and program file of the process and of the helper processes it starts.
namespace {

using namespace program_test;
namespace fs = std::filesystem;

// The processes below `root` (the web engine's helpers), and root.
std::vector<pid_t> processTree(pid_t root) {
    std::multimap<pid_t, pid_t> children;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        pid_t pid = 0;
        if (std::from_chars(name.data(), name.data() + name.size(), pid).ec != std::errc{}) {
            continue;
        }
        // "pid (name) state ppid ...": the name may hold anything, the last ')' ends it.
        const std::string stat = contentsOf(entry.path() / "stat");
        const auto end = stat.rfind(')');
        if (end == std::string::npos) {
            continue;
        }
        std::istringstream rest(stat.substr(end + 1));
        std::string state;
        pid_t parent = 0;
        if (rest >> state >> parent) {
            children.emplace(parent, pid);
        }
    }
    std::vector<pid_t> tree{root};
    for (std::size_t i = 0; i < tree.size(); ++i) {
        const auto [from, to] = children.equal_range(tree[i]);
        for (auto it = from; it != to; ++it) {
            tree.push_back(it->second);
        }
    }
    return tree;
}

// The files a process maps, by their paths; what was deleted since is left out.
std::set<fs::path> mappedFiles(pid_t pid) {
    std::set<fs::path> files;
    std::istringstream maps(contentsOf(fs::path("/proc") / std::to_string(pid) / "maps"));
    for (std::string line; std::getline(maps, line);) {
        const auto path = line.find(" /");
        if (path != std::string::npos && !line.ends_with(" (deleted)")) {
            files.insert(line.substr(path + 1));
        }
    }
    return files;
}

// The name the loader knows an ELF file by (its DT_SONAME); the file's own name when it has
// none, and nothing when it is no ELF file of this machine's class.
std::optional<std::string> elfName(const fs::path& path) {
    std::error_code error;
    const std::uint64_t fileSize = fs::file_size(path, error);
    if (error) {
        return std::nullopt;
    }
    // Every size and offset comes from the file: each is held to what the file holds.
    const auto within = [fileSize](std::uint64_t offset, std::uint64_t size) {
        return offset <= fileSize && size <= fileSize - offset;
    };
    std::ifstream file(path, std::ios::binary);
    const auto readAt = [&](std::uint64_t offset, void* into, std::size_t size) {
        if (!within(offset, size)) {
            return false;
        }
        file.seekg(static_cast<std::streamoff>(offset));
        return static_cast<bool>(
            file.read(static_cast<char*>(into), static_cast<std::streamsize>(size)));
    };
    Elf64_Ehdr header{};
    if (!readAt(0, &header, sizeof header) ||
        std::string_view(reinterpret_cast<const char*>(header.e_ident), SELFMAG) != ELFMAG ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr)) {
        return std::nullopt;
    }
    if (!within(header.e_shoff, std::uint64_t{header.e_shnum} * sizeof(Elf64_Shdr))) {
        return std::nullopt;
    }
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    if (!readAt(header.e_shoff, sections.data(), sections.size() * sizeof(Elf64_Shdr))) {
        return std::nullopt;
    }
    for (const Elf64_Shdr& section : sections) {
        if (section.sh_type != SHT_DYNAMIC || section.sh_link >= sections.size()) {
            continue;
        }
        if (!within(section.sh_offset, section.sh_size)) {
            return std::nullopt;
        }
        std::vector<Elf64_Dyn> entries(section.sh_size / sizeof(Elf64_Dyn));
        if (!readAt(section.sh_offset, entries.data(), entries.size() * sizeof(Elf64_Dyn))) {
            return std::nullopt;
        }
        for (const Elf64_Dyn& entry : entries) {
            if (entry.d_tag == DT_SONAME) {
                const Elf64_Shdr& strings = sections[section.sh_link];
                if (entry.d_un.d_val >= strings.sh_size ||
                    !within(strings.sh_offset, strings.sh_size)) {
                    return std::nullopt;
                }
                std::string name;
                file.seekg(static_cast<std::streamoff>(strings.sh_offset + entry.d_un.d_val));
                std::getline(file, name, '\0');
                return name;
            }
        }
    }
    return path.filename().string();
}

// The names the notice lists, before its copyright texts: each package's files, the
// program's own libraries and those no package ships.
std::set<std::string> namesInNotice(const std::string& notice) {
    std::set<std::string> names;
    std::istringstream lines(notice.substr(0, notice.find("\nCopyright and licences\n")));
    std::string previous;
    for (std::string line; std::getline(lines, line); previous = line) {
        std::string_view listed;
        for (std::string_view row :
             {"  libraries: ", "  programs: ", "Libraries of this program's own source: "}) {
            if (line.starts_with(row)) {
                listed = std::string_view(line).substr(row.size());
            }
        }
        if (line.starts_with("  no package ships ")) {
            names.insert(previous);
        }
        while (!listed.empty()) {
            const auto comma = listed.find(", ");
            names.emplace(listed.substr(0, comma));
            listed =
                comma == std::string_view::npos ? std::string_view() : listed.substr(comma + 2);
        }
    }
    return names;
}

// With a web page shown and the camera opened, as far as this machine has one: the web engine
// and its helpers, Qt's plugins, the multimedia backend and the drivers under them are all in.
TEST_F(WindowRoadTest, TheNoticeNamesEveryFileTheRunningProgramMaps) {
    checksLeaks_ = false;
    std::set<fs::path> mapped;
    const auto readMaps = [&] {
        for (const pid_t pid : processTree(phone_->pid())) {
            mapped.merge(mappedFiles(pid));
        }
    };
    // A watch with an eSIM ends its set-up with the QR code reader's guide.
    watchOptions_ = {"--esim"};
    ASSERT_TRUE(reachTheConsent() && agreeToTheLicence());
    ASSERT_TRUE(phoneSays(didShow("TQESimActivationGuideViewController")));
    ASSERT_TRUE(pressButton("SCAN") && phoneSays(didShow("TQBarCodeScanViewController")));
    // Without a camera on the machine the reader says so; with one it asks for leave first.
    ASSERT_TRUE(lookUntil([&] {
        return phone_->transcript().find("No camera is available") != std::string::npos ||
               ScreenReader::topmost(reader_->showing(),
                                     "Allow KavoManager to access your camera?");
    }));
    step("reader");
    readMaps();

    ASSERT_TRUE(pressButton("CANCEL"));
    ASSERT_TRUE(phoneSays(didShow("TQESimActivationGuideViewController")));
    ASSERT_TRUE(pressButton("Skip") && atHome());
    ASSERT_TRUE(open("Quorvel Apps", "TQKavoAppsWebViewController"));
    ASSERT_TRUE(find("Stopwatch"));
    step("store");
    readMaps();

    const fs::path own = fs::canonical(KAVO_BUILD_DIR);
    const std::set<std::string> named = namesInNotice(contentsOf(KAVO_NOTICE_FILE));
    std::string missing;
    for (const fs::path& file : mapped) {
        std::error_code error;
        const fs::path real = fs::canonical(file, error);
        if (error || real.string().starts_with(own.string() + "/")) {
            continue;
        }
        const auto name = elfName(file);
        if (name && !named.contains(*name) && !named.contains(file.filename().string())) {
            missing += "\n" + file.string() + " (" + *name + ")";
        }
    }
    EXPECT_TRUE(missing.empty()) << KAVO_NOTICE_FILE
                                 << " leaves out what the program maps:" << missing;
}

}  // namespace
