// tarnwick-net-helper: the only part of Tarnwick with network rights. The
// dialog starts it with an empty environment and one SOCK_SEQPACKET socket
// as descriptor 3, and asks it for two things only (helper_protocol/helper_protocol.h): a
// bound BOOTP socket, handed over and not kept, and ARP probes, whose packet
// socket never leaves this process; both only for the devices it serves
// (served_devices.h), probes at most kMaxProbesInFlight per user across every
// helper of that user (probe_slots.h). It ends when the dialog's end closes.

#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "helper/request_handler.h"
#include "helper/rights.h"
#include "helper_protocol/helper_protocol.h"

namespace {

using namespace tarnwick::helper;

constexpr int kChannel = 3;

std::mutex g_sendLock;
std::atomic<int> g_probesInFlight{0};
// Set before the first request is read; only read afterwards.
const ProbeSlots* g_slots = nullptr;

void Send(const Answer& answer, int passFd = -1) {
  const AnswerBytes bytes = EncodeAnswer(answer);
  iovec data{const_cast<std::uint8_t*>(bytes.data()), bytes.size()};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int))> control{};
  if (passFd >= 0) {
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &passFd, sizeof(int));
  }
  const std::lock_guard lock(g_sendLock);
  // The dialog is gone when this fails; its end of the channel is closed and
  // the next receive ends the helper.
  sendmsg(kChannel, &message, MSG_NOSIGNAL);
}

Answer Refusal(Command kind, std::uint32_t id, int error) {
  Answer answer;
  answer.kind = kind;
  answer.id = id;
  answer.error = error;
  return answer;
}

bool IsSeqPacketSocket(int fd) {
  int type = 0;
  socklen_t length = sizeof type;
  return getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_SEQPACKET;
}

void Handle(std::span<const std::uint8_t> bytes) {
  const auto request = ParseRequest(bytes);
  if (!request) {
    Send(Refusal(Command::kUnreadable, RequestIdOf(bytes), EINVAL));
    return;
  }
  if (request->kind == Command::kBootpSocket) {
    UniqueFd socket;
    const Answer answer = OpenBootpSocket(*request, socket);
    Send(answer, socket.get());
    return;  // our copy closes here
  }
  if (g_probesInFlight.fetch_add(1) >= static_cast<int>(kMaxProbesInFlight)) {
    g_probesInFlight.fetch_sub(1);
    Send(Refusal(request->kind, request->id, EBUSY));
    return;
  }
  try {
    std::thread([probe = *request] {
      const Answer answer = ProbeArp(probe, *g_slots);
      // Free the place before answering: the client sends its next probe as
      // soon as it has this answer, and must not find the place still taken.
      g_probesInFlight.fetch_sub(1);
      Send(answer);
    }).detach();
  } catch (const std::system_error&) {
    g_probesInFlight.fetch_sub(1);
    Send(Refusal(request->kind, request->id, EAGAIN));
  }
}

}  // namespace

int main() {
  // Also ends with a dialog that dies before its end of the channel is closed.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() == 1) return 0;
  KeepOnlyNetworkRights();
  if (!IsSeqPacketSocket(kChannel)) return 2;
  const ProbeSlots slots(ProbeSlots::UsersFolder());
  g_slots = &slots;

  // One byte more than a request, so that a longer datagram shows as one.
  std::array<std::uint8_t, kRequestSize + 1> buffer;
  for (;;) {
    iovec data{buffer.data(), buffer.size()};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    // No control buffer: descriptors sent to the helper are dropped by the kernel.
    const ssize_t got = recvmsg(kChannel, &message, MSG_CMSG_CLOEXEC);
    if (got == 0) {  // the dialog closed its end or ended
      slots.RemoveFree();
      return 0;
    }
    if (got < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    const std::size_t size = (message.msg_flags & MSG_TRUNC) ? buffer.size() : static_cast<std::size_t>(got);
    Handle(std::span(buffer.data(), size));
  }
}
