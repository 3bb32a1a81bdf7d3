// Two stand-ins for what a hostile machine does to the launcher under Wine.
//   helper run VARIABLES EXE    starts EXE with the variables that the file
//                               VARIABLES holds as UTF-16LE "NAME=VALUE" or
//                               "NAME" (removed) entries, each ended by a NUL
//                               (so any value, lone surrogates too), and
//                               returns its exit code. Wine sets LOCALAPPDATA
//                               and TMP itself for a process started from
//                               Linux, but a child inherits ours.
//   helper hold FILE READY RELEASE
//                               opens FILE with no sharing, creates READY, and
//                               keeps FILE locked until RELEASE exists.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

static int fail(const char* what) {
  fprintf(stderr, "helper: %s failed (%lu)\n", what, GetLastError());
  return 100;
}

static wchar_t* readVariables(const wchar_t* path) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
  if (file == INVALID_HANDLE_VALUE) return NULL;
  DWORD size = GetFileSize(file, NULL);
  wchar_t* value = calloc(size / 2 + 2, sizeof(wchar_t));
  DWORD done = 0;
  if (!ReadFile(file, value, size, &done, NULL) || done != size) {
    free(value);
    value = NULL;
  }
  CloseHandle(file);
  return value;
}

static int run(const wchar_t* variablesFile, const wchar_t* exe) {
  wchar_t* variables = readVariables(variablesFile);
  if (variables == NULL) return fail("reading the variables");
  for (wchar_t *entry = variables, *next; *entry != L'\0'; entry = next) {
    next = entry + lstrlenW(entry) + 1;
    wchar_t* equals = wcschr(entry, L'=');
    if (equals != NULL) *equals = L'\0';
    if (!SetEnvironmentVariableW(entry, equals != NULL ? equals + 1 : NULL) && equals != NULL)
      return fail("SetEnvironmentVariableW");
  }
  STARTUPINFOW startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  if (!CreateProcessW(exe, NULL, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) {
    return fail("CreateProcessW");
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 100;
  GetExitCodeProcess(process.hProcess, &code);
  return (int)code;
}

static int hold(const wchar_t* path, const wchar_t* ready, const wchar_t* release) {
  HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
  if (file == INVALID_HANDLE_VALUE) return fail("opening the file to hold");
  HANDLE marker = CreateFileW(ready, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
  if (marker == INVALID_HANDLE_VALUE) return fail("creating the ready marker");
  CloseHandle(marker);
  while (GetFileAttributesW(release) == INVALID_FILE_ATTRIBUTES) Sleep(50);
  CloseHandle(file);
  return 0;
}

int wmain(int argc, wchar_t** argv) {
  if (argc == 4 && lstrcmpW(argv[1], L"run") == 0) return run(argv[2], argv[3]);
  if (argc == 5 && lstrcmpW(argv[1], L"hold") == 0) return hold(argv[2], argv[3], argv[4]);
  fprintf(stderr, "usage: helper run VARIABLES EXE | helper hold FILE READY RELEASE\n");
  return 100;
}
