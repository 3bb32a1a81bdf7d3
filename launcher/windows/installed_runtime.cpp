#include "installed_runtime.h"

#include <windows.h>

#include <array>
#include <string_view>

#include "network_location.h"
#include "runtime_folder.h"
#include "wide.h"

namespace cadrix {
namespace {

struct Channel {
  std::wstring_view key;
  std::wstring_view suffix;  // after the version in the probe's text, as Microsoft's loader gives it
};

// Most stable first, the order Microsoft's loader searches in.
constexpr std::array<Channel, 5> channels = {{
    {L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}", L""},
    {L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}", L" beta"},
    {L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}", L" dev"},
    {L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{65C35B14-6C1D-4122-AC46-7148CC9D6497}", L" canary"},
    {L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{BE59E8FD-089A-411B-A3B0-051D9E417818}", L" internal"},
}};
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

// A string as it is stored: "%...%" in an expandable one stays, as
// Microsoft's loader leaves it, since the environment that would fill it
// in is the caller's to set.
constexpr DWORD storedString = RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND;

// A string value, in two calls: its size, then its text.
std::optional<std::wstring> stringValue(HKEY key, const wchar_t* subKey, const wchar_t* name, DWORD types) {
  DWORD bytes = 0;
  if (RegGetValueW(key, subKey, name, types, nullptr, nullptr, &bytes) != ERROR_SUCCESS) return std::nullopt;
  std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (RegGetValueW(key, subKey, name, types, nullptr, value.data(), &bytes) != ERROR_SUCCESS) return std::nullopt;
  value.resize(wcsnlen(value.c_str(), value.size()));
  return value;
}

// The updater is a 32-bit program: its keys live in the 32-bit view.
std::optional<std::wstring> registeredFolder(HKEY scope, std::wstring_view subKey) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(scope, std::wstring(subKey).c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY,
                    &opened) != ERROR_SUCCESS)
    return std::nullopt;
  const RegistryKey key(opened);
  return stringValue(key.get(), nullptr, L"EBWebView", storedString);
}

bool isFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::optional<InstalledRuntime> runtimeAt(HKEY scope, const Channel& channel) {
  const std::optional<std::wstring> folder = registeredFolder(scope, channel.key);
  if (!folder) return std::nullopt;
  const std::optional<std::string> text = narrowExactly(*folder);
  if (!text || !usableRuntimeVersion(*text)) return std::nullopt;
  std::wstring library = *folder + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
  // Code from another machine is never loaded, whatever name led there: a
  // drive the system reports as remote, or a local link to a share.
  if (leadsToNetwork(*text + "\\EBWebView\\x64\\EmbeddedBrowserWebView.dll") || !isFile(library))
    return std::nullopt;
  std::wstring version = folder->substr(folder->find_last_of(L'\\') + 1);
  return InstalledRuntime{version + std::wstring(channel.suffix), std::move(library)};
}

// The exe's whole path. A path that fills the buffer may have been cut
// (GetModuleFileNameW then gives the buffer's size): the buffer grows, up to
// the longest path Windows has.
std::wstring programPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length < path.size() || path.size() >= 32768) {
      path.resize(length < path.size() ? length : 0);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

// A machine policy for this program: the value named after the program's
// file name, else the one named "*"; a DWORD, where `number` allows one, as
// its digits. Only an administrator writes HKLM, and Microsoft's loader
// reads no per-user policy either.
std::optional<std::wstring> machinePolicy(const wchar_t* policy, bool number) {
  const std::wstring key = std::wstring(L"SOFTWARE\\Policies\\Microsoft\\Edge\\WebView2\\") + policy;
  const std::wstring program = programPath();
  const std::wstring name = program.substr(program.find_last_of(L'\\') + 1);
  for (const std::wstring& valueName : {name, std::wstring(L"*")}) {
    DWORD value = 0;
    DWORD bytes = sizeof value;
    if (number && RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), valueName.c_str(), RRF_RT_REG_DWORD, nullptr,
                               &value, &bytes) == ERROR_SUCCESS)
      return std::to_wstring(value);
    std::optional<std::wstring> text = stringValue(HKEY_LOCAL_MACHINE, key.c_str(), valueName.c_str(), RRF_RT_REG_SZ);
    if (text) return text;
  }
  return std::nullopt;
}

// Either policy set to 1 makes the search start at the least stable channel.
bool leastStableFirst() {
  return machinePolicy(L"ReleaseChannelPreference", true) == L"1" ||
         machinePolicy(L"ChannelSearchKind", true) == L"1";
}

std::array<bool, channels.size()> searchedChannels() {
  const std::optional<std::wstring> list = machinePolicy(L"ReleaseChannels", false);
  return releaseChannels(list ? narrow(*list) : "");
}

}  // namespace

std::optional<InstalledRuntime> findInstalledRuntime() {
  const bool reversed = leastStableFirst();
  const std::array<bool, channels.size()> searched = searchedChannels();
  for (size_t at = 0; at < channels.size(); ++at) {
    const size_t index = reversed ? channels.size() - 1 - at : at;
    if (!searched[index]) continue;
    const Channel& channel = channels[index];
    for (const HKEY scope : scopes) {
      if (std::optional<InstalledRuntime> runtime = runtimeAt(scope, channel)) return runtime;
    }
  }
  return std::nullopt;
}

}  // namespace cadrix
