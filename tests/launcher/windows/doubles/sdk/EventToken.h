// Microsoft's WebView2.h includes "EventToken.h"; mingw-w64 ships it in
// lower case, which a case-sensitive file system does not find.
#include <eventtoken.h>
