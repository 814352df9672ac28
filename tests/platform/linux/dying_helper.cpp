// A network helper that goes away in the middle of a probe: it takes the
// first request, refuses every later one (its receiving side shut, so the
// client's send fails) and answers nothing; it then waits as "sleep" until
// it is killed. Used to drive the client's failure paths.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

int main() {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  char request[512];
  if (recv(3, request, sizeof request, 0) <= 0) return 1;
  shutdown(3, SHUT_RD);
  execl("/bin/sleep", "sleep", "120", static_cast<char*>(nullptr));
  return 1;
}
