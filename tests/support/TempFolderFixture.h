// Test support: the library started for one test, with a fresh temporary folder that is removed afterwards.
#pragma once

#include "corvel/bags_json/VValueBag.h"
#include "corvel/files/VFile.h"
#include "corvel/files/VFilePath.h"
#include "corvel/files/VFolder.h"
#include "corvel/kernel/VError.h"
#include "corvel/kernel/VErrorContext.h"
#include "corvel/kernel/VMemoryCpp.h"
#include "corvel/kernel/VProcess.h"
#include "corvel/kernel/VTask.h"
#include "corvel/kernel/VTaskMgr.h"
#include "corvel/text/VString.h"
#include "corvel/text/VTextConverters.h"

#include "tests/support/StartedLibrary.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TextTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace corv::test {

/// The library is started for the test (memory manager, a process object, the test's thread as the main
/// task), and the test gets a fresh folder of its own under $TMPDIR (or /tmp), removed with its contents at the
/// end. Paths given to the helpers are relative to that folder, in POSIX syntax.
class TempFolderTest : public StartedLibraryTest {
protected:
    TempFolderTest() : StartedLibraryTest(true) {}

    void SetUp() override {
        StartedLibraryTest::SetUp();
        if (HasFatalFailure())
            return;
        fFolder = std::make_unique<StTemporaryFolder>("corv-files-");
        ASSERT_TRUE(fFolder->IsMade()) << fFolder->GetError();
        fRoot = fFolder->GetPath();
    }
    void TearDown() override {
        StartedLibraryTest::TearDown();
        fFolder.reset();
    }

    /// The absolute POSIX path of `relative` inside the test's folder ("" is the folder itself).
    std::string Posix(const std::string& relative = "") const {
        return relative.empty() ? fRoot : fRoot + "/" + relative;
    }
    /// The colon path of the folder `relative` ("" is the test's folder).
    VFilePath FolderPath(const std::string& relative = "") const {
        return VFilePath(Text(Posix(relative) + "/"), FPS_POSIX);
    }
    /// The colon path of the file `relative`.
    VFilePath FilePath(const std::string& relative) const { return VFilePath(Text(Posix(relative)), FPS_POSIX); }
    /// A new file object for the file `relative`, and a folder object for the folder `relative`.
    VRefPtr<VFile> File(const std::string& relative) const {
        VRefPtr<VFile> file;
        file.Adopt(new VFile(FilePath(relative)));
        return file;
    }
    VRefPtr<VFolder> Folder(const std::string& relative) const {
        VRefPtr<VFolder> folder;
        folder.Adopt(new VFolder(FolderPath(relative)));
        return folder;
    }

    void WriteFile(const std::string& relative, const std::string& content) const {
        std::ofstream out(Posix(relative), std::ios::binary | std::ios::trunc);
        out << content;
        ASSERT_TRUE(out.good()) << relative;
    }
    std::string ReadFile(const std::string& relative) const {
        std::ifstream in(Posix(relative), std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        return content.str();
    }
    void MakeFolder(const std::string& relative, mode_t mode = 0777) const {
        ASSERT_EQ(::mkdir(Posix(relative).c_str(), mode), 0) << relative << ": " << std::strerror(errno);
    }
    bool PosixExists(const std::string& relative) const {
        struct stat info;
        return ::lstat(Posix(relative).c_str(), &info) == 0;
    }
    /// The names in the folder `relative`, sorted, "." and ".." left out.
    std::vector<std::string> EntryNames(const std::string& relative) const {
        std::vector<std::string> names;
        if (DIR* stream = ::opendir(Posix(relative).c_str())) {
            while (const struct dirent* entry = ::readdir(stream)) {
                if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                    names.emplace_back(entry->d_name);
            }
            ::closedir(stream);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::unique_ptr<StTemporaryFolder> fFolder;
    std::string fRoot;
};

} // namespace corv::test
