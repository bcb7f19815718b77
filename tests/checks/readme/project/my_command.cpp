// The application's program of the README's "Use it from your project", as
// small as a program of the library can be: it asks who is connected. Over
// the stand-in platform the answer is the embedded repository's user, and the
// program answers 0 only when it is.
#include <cstdio>
#include <cstring>

#include "KOVPLMQELNavSecurityServices.h"

int main() {
  KOVUnicodeString user;
  const HRESULT hr = KOVPLMQELNavSecurityServices::GetCurrentUser(user);
  if (hr != S_OK || std::strcmp(user.ConvertToChar(), "alice") != 0) {
    std::fprintf(stderr, "my_command: GetCurrentUser gave 0x%08x, \"%s\", not S_OK and \"alice\"\n",
                 static_cast<unsigned>(hr), user.ConvertToChar());
    return 1;
  }
  std::printf("my_command: connected as %s\n", user.ConvertToChar());
  return 0;
}
