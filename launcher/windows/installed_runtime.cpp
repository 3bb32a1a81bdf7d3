#include "installed_runtime.h"

#include <windows.h>

#include <array>
#include <string_view>

#include "runtime_folder.h"
#include "wide.h"

namespace cadrix {
namespace {

// Release first, then the preview channels.
constexpr std::array<std::wstring_view, 4> channelKeys = {
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}",
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{65C35B14-6C1D-4122-AC46-7148CC9D6497}",
};
// Within a channel, machine-wide before per user.
const std::array<HKEY, 2> scopes = {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER};

class RegistryKey {
 public:
  explicit RegistryKey(HKEY key) : key_(key) {}
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  ~RegistryKey() { RegCloseKey(key_); }
  HKEY get() const { return key_; }

 private:
  HKEY key_;
};

// The updater is a 32-bit program: its keys live in the 32-bit view.
std::optional<std::wstring> registeredFolder(HKEY scope, std::wstring_view subKey) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(scope, std::wstring(subKey).c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY,
                    &opened) != ERROR_SUCCESS)
    return std::nullopt;
  const RegistryKey key(opened);
  DWORD bytes = 0;
  if (RegGetValueW(key.get(), nullptr, L"EBWebView", RRF_RT_REG_SZ, nullptr, nullptr, &bytes) !=
      ERROR_SUCCESS)
    return std::nullopt;
  std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (RegGetValueW(key.get(), nullptr, L"EBWebView", RRF_RT_REG_SZ, nullptr, value.data(),
                   &bytes) != ERROR_SUCCESS)
    return std::nullopt;
  value.resize(wcsnlen(value.c_str(), value.size()));
  return value;
}

bool isFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::optional<InstalledRuntime> runtimeAt(HKEY scope, std::wstring_view key) {
  std::optional<std::wstring> folder = registeredFolder(scope, key);
  if (!folder) return std::nullopt;
  while (!folder->empty() && folder->back() == L'\\') folder->pop_back();
  if (!usableRuntimeVersion(narrow(*folder))) return std::nullopt;
  std::wstring library = *folder + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
  if (!isFile(library)) return std::nullopt;
  return InstalledRuntime{folder->substr(folder->find_last_of(L'\\') + 1), std::move(library)};
}

}  // namespace

std::optional<InstalledRuntime> findInstalledRuntime() {
  for (const std::wstring_view key : channelKeys) {
    for (const HKEY scope : scopes) {
      if (std::optional<InstalledRuntime> runtime = runtimeAt(scope, key)) return runtime;
    }
  }
  return std::nullopt;
}

}  // namespace cadrix
