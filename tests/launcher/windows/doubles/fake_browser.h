#pragma once
// A browser runtime stand-in: an environment, a controller, a web view and
// its settings whose every slot records its call. The tables are laid out
// by slot number, independently of the launcher's own declarations, so a
// call through a wrong slot shows up as "unexpected". Each counts the
// references the launcher holds and, when the DLL unloads, records them in a
// line "references Environment=0 Controller=0 WebView=0 Settings=0".

#include <windows.h>
#include <unknwn.h>

namespace doubles {

// Answers like the runtime: the environment handler is invoked later, from
// this thread's message queue.
HRESULT startEnvironment(IUnknown* environmentHandler);

}  // namespace doubles
