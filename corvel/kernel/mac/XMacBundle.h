// XMacBundle: the main bundle facts of the host (its location and its Info.plist values) on this platform.
#pragma once

#include <cstdio>
#include <string>

namespace corv {

/// Static stand-in for the host application's main bundle. On this platform the main bundle is the
/// folder of the running executable and it has no Info.plist, so every Info.plist value is absent.
/// A host or a test may set a location and Info.plist values of its own; they hold until cleared.
class XMacBundle {
public:
    XMacBundle() = delete;

    /// The main bundle's location as a POSIX path: the location set with SetMainBundlePath, else the
    /// folder of the running executable; empty when that cannot be found.
    static std::string GetMainBundlePath();

    /// Sets the location that GetMainBundlePath answers; an empty path goes back to the executable's folder.
    static void SetMainBundlePath(const std::string& inPath);
    /// The main bundle's executable as a POSIX path: the running executable's file name inside the main
    /// bundle's location; empty when the running executable cannot be found.
    static std::string GetExecutablePath();

    /// Whether an installation on a case-sensitive file system is accepted. True on this platform, whose
    /// file systems are case-sensitive; a host or a test may require a case-insensitive one.
    static bool IsCaseSensitiveInstallAccepted();
    static void SetCaseSensitiveInstallAccepted(bool inAccepted);

    /// The main bundle's Info.plist value of `inKey` as UTF-8 text. Returns false, clearing
    /// `outValue`, when the key is absent.
    static bool GetInfoDictionaryValue(const std::string& inKey, std::string& outValue);

    /// Gives the Info.plist key `inKey` the text value `inValue`.
    static void SetInfoDictionaryValue(const std::string& inKey, const std::string& inValue);

    /// Makes the Info.plist key `inKey` absent again.
    static void RemoveInfoDictionaryValue(const std::string& inKey);

    /// Creates the file `inPath`, which must not exist yet, readable and writable by its owner only,
    /// and opens it for writing. A symbolic link at the path is not followed. Returns null on failure.
    /// The bundle's side files (leak dumps) are written this way so that an existing file or a link
    /// planted in the bundle's folder is never overwritten.
    static FILE* CreateNewPrivateFile(const std::string& inPath);
};

} // namespace corv
