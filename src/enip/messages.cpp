/*
 * Builds the encapsulation requests this client sends and reads every reply. Each request is a
 * 24-byte little-endian header from Message placed around a body for its command. Attribute reads
 * and writes wrap a message router request in a SendRRData body. ParseReply checks the header
 * against the bytes it is given, then reads the body by command through ReadItems, ReadRouterReply
 * or ReadIdentity.
 */
#include "enip/messages.h"

#include "enip/byte_reader.h"

namespace tarnwick::enip {

namespace {

constexpr std::uint16_t kProtocolVersion = 1;
// The identity item's fixed part, up to its product name's length byte.
constexpr std::size_t kIdentityFixedSize = 2 + 16 + 2 + 2 + 2 + 2 + 2 + 4 + 1;
// More items than this in one reply is no reply of a device we speak to.
constexpr std::uint16_t kMaxItems = 16;

// Little-endian, low byte first: 0x1234 is written as 0x34 0x12.
void Put16(Bytes& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}
void Put32(Bytes& out, std::uint32_t value) {
  Put16(out, static_cast<std::uint16_t>(value));
  Put16(out, static_cast<std::uint16_t>(value >> 16));
}

// Fields in order: command, body length, session, status 0, sender context, options 0. The body
// length is cast to 16 bits.
Bytes Message(std::uint16_t command, std::uint32_t session, const SenderContext& context, const Bytes& body) {
  Bytes out;
  out.reserve(kHeaderSize + body.size());
  Put16(out, command);
  Put16(out, static_cast<std::uint16_t>(body.size()));
  Put32(out, session);
  Put32(out, 0);  // status
  out.insert(out.end(), context.begin(), context.end());
  Put32(out, 0);  // options
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// A logical segment: the 8-bit form where the value fits, else the 16-bit
// form with its pad byte.
void PutSegment(Bytes& out, std::uint8_t type, std::uint16_t value) {
  // Class 0xF5 fits in 8 bits and becomes 0x20 0xF5. A value such as 0x0100 becomes type|1, a pad
  // 0, then 0x00 0x01.
  if (value <= 0xFF) {
    out.push_back(type);
    out.push_back(static_cast<std::uint8_t>(value));
  } else {
    out.push_back(static_cast<std::uint8_t>(type | 0x01));
    out.push_back(0);
    Put16(out, value);
  }
}

Bytes RouterRequest(std::uint8_t service, const AttributePath& path, std::span<const std::uint8_t> data) {
  Bytes out;
  out.push_back(service);
  out.push_back(0);  // the path's size in words, known below
  PutSegment(out, 0x20, path.classId);
  PutSegment(out, 0x24, path.instance);
  PutSegment(out, 0x30, path.attribute);
  // The path size in 16-bit words counts every byte after the service and size bytes. Each segment
  // is 2 or 4 bytes, so the division is exact: kConfigurationControl's three 2-byte segments give
  // 3.
  out[1] = static_cast<std::uint8_t>((out.size() - 2) / 2);
  for (const std::uint8_t b : data) out.push_back(b);
  return out;
}

// The body holds the interface handle, the timeout, an item count of 2, a null address item of
// length 0, then the unconnected data item that carries the router request.
Bytes SendRRData(std::uint32_t session, const SenderContext& context, const Bytes& request) {
  Bytes body;
  Put32(body, 0);  // interface handle: CIP
  Put16(body, 0);  // timeout: the device's own
  Put16(body, 2);  // items
  Put16(body, kNullAddressItem);
  Put16(body, 0);
  Put16(body, kUnconnectedDataItem);
  Put16(body, static_cast<std::uint16_t>(request.size()));
  body.insert(body.end(), request.begin(), request.end());
  return Message(kSendRRData, session, context, body);
}

// Always exactly `digits` hex digits, most significant first: Hex(0x6F, 4) gives "0x006f".
std::string Hex(unsigned value, int digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text = "0x";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) text += kDigits[(value >> shift) & 0xF];
  return text;
}

// ISO 8859-1 to UTF-8: every byte is the code point of the same number.
std::string Latin1ToUtf8(std::span<const std::uint8_t> bytes) {
  std::string text;
  for (const std::uint8_t b : bytes) {
    if (b < 0x80) {
      text += static_cast<char>(b);
    } else {
      // Code points 0x80 to 0xFF take two bytes: 0xE9 gives 0xC3 (0xC0|3) and then 0xA9
      // (0x80|0x29).
      text += static_cast<char>(0xC0 | (b >> 6));
      text += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return text;
}

struct Item {
  std::uint16_t type = 0;
  std::span<const std::uint8_t> data;
};

// A common packet format list that fills `body` exactly.
std::optional<std::vector<Item>> ReadItems(ByteReader& body, std::string& error) {
  const std::uint16_t count = body.U16();
  if (!body.ok()) {
    error = "no item count";
    return std::nullopt;
  }
  // The cap bounds the loop before any item is read, so a count of 65535 is refused at once.
  if (count > kMaxItems) {
    error = "too many items (" + std::to_string(count) + ")";
    return std::nullopt;
  }
  std::vector<Item> items;
  for (std::uint16_t i = 0; i < count; ++i) {
    Item item;
    item.type = body.U16();
    const std::uint16_t length = body.U16();
    item.data = body.Take(length);
    if (!body.ok()) {
      error = "item " + std::to_string(i + 1) + " runs past the end";
      return std::nullopt;
    }
    items.push_back(item);
  }
  // The list must end exactly at the end of the body; trailing bytes make the whole list an error.
  if (body.left() != 0) {
    error = std::to_string(body.left()) + " bytes after the items";
    return std::nullopt;
  }
  return items;
}

std::optional<RouterReply> ReadRouterReply(std::span<const std::uint8_t> bytes, std::string& error) {
  ByteReader in(bytes);
  RouterReply reply;
  reply.service = in.U8();
  in.U8();  // reserved
  reply.generalStatus = in.U8();
  const std::uint8_t words = in.U8();
  if (!in.ok()) {
    error = "message router reply shorter than 4 bytes";
    return std::nullopt;
  }
  // The service byte must carry kReplyFlag: for example, 0x8E answers a request with service 0x0E.
  if ((reply.service & kReplyFlag) == 0) {
    error = "message router reply without the reply flag";
    return std::nullopt;
  }
  // The size byte counts 16-bit words of additional status. Whatever follows them is the reply
  // data, which may be empty.
  for (std::uint8_t i = 0; i < words; ++i) reply.additionalStatus.push_back(in.U16());
  if (!in.ok()) {
    error = "additional status runs past the end";
    return std::nullopt;
  }
  const auto data = in.Rest();
  reply.data.assign(data.begin(), data.end());
  return reply;
}

std::optional<Identity> ReadIdentity(std::span<const std::uint8_t> bytes, std::string& error) {
  // The fixed part is checked first so the error is clearer. The name and the state byte are
  // checked by in.ok() afterwards.
  if (bytes.size() < kIdentityFixedSize) {
    error = "identity item shorter than " + std::to_string(kIdentityFixedSize) + " bytes";
    return std::nullopt;
  }
  ByteReader in(bytes);
  Identity identity;
  identity.protocolVersion = in.U16();
  // The socket address is in network order: family, port, address, 8 zeros.
  in.BigU16();
  // Family and port are read and dropped. Only the four address bytes that follow are kept, in the
  // order they were sent.
  in.BigU16();
  const auto address = in.Take(4);
  if (address.size() == 4) identity.address = net::Ipv4Address(address[0], address[1], address[2], address[3]);
  // The 8 zero bytes that end the socket address are skipped without being checked.
  in.Take(8);
  identity.vendorId = in.U16();
  identity.deviceType = in.U16();
  identity.productCode = in.U16();
  identity.revisionMajor = in.U8();
  identity.revisionMinor = in.U8();
  identity.status = in.U16();
  identity.serialNumber = in.U32();
  const std::uint8_t nameLength = in.U8();
  identity.productName = Latin1ToUtf8(in.Take(nameLength));
  identity.state = in.U8();
  if (!in.ok()) {
    error = "product name and state run past the identity item";
    return std::nullopt;
  }
  // Later revisions may append fields: the item's length bounds them.
  return identity;
}

}  // namespace

// Sent with session 0. The 4-byte body of version and options is the same size ParseReply demands
// of the reply.
Bytes RegisterSessionRequest(const SenderContext& context) {
  Bytes body;
  Put16(body, kProtocolVersion);
  Put16(body, 0);  // options
  return Message(kRegisterSession, 0, context, body);
}

Bytes UnRegisterSessionRequest(std::uint32_t session, const SenderContext& context) {
  return Message(kUnRegisterSession, session, context, {});
}

Bytes ListIdentityRequest(const SenderContext& context) { return Message(kListIdentity, 0, context, {}); }

Bytes GetAttributeRequest(std::uint32_t session, const SenderContext& context, const AttributePath& path) {
  return SendRRData(session, context, RouterRequest(kGetAttributeSingle, path, {}));
}

Bytes SetAttributeRequest(std::uint32_t session, const SenderContext& context, const AttributePath& path,
                          std::span<const std::uint8_t> value) {
  return SendRRData(session, context, RouterRequest(kSetAttributeSingle, path, value));
}

// Only the length field matters: a length of 30 gives 54. A length above kMaxBodySize gives none.
std::optional<std::size_t> MessageSize(std::span<const std::uint8_t> header) {
  ByteReader in(header);
  in.U16();
  const std::uint16_t length = in.U16();
  if (!in.ok() || header.size() < kHeaderSize || length > kMaxBodySize) return std::nullopt;
  return kHeaderSize + length;
}

ParsedReply ParseReply(std::span<const std::uint8_t> message) {
  ParsedReply parsed;
  Reply& reply = parsed.reply;
  ByteReader in(message);
  reply.command = in.U16();
  const std::uint16_t length = in.U16();
  reply.session = in.U32();
  reply.status = in.U32();
  const auto context = in.Take(reply.context.size());
  std::copy(context.begin(), context.end(), reply.context.begin());
  in.U32();  // options
  // One check after all six header reads covers a message shorter than the header.
  if (!in.ok()) {
    parsed.error = "shorter than the " + std::to_string(kHeaderSize) + "-byte header";
    return parsed;
  }
  if (length > kMaxBodySize) {
    parsed.error = "announces " + std::to_string(length) + " bytes, more than a reply holds";
    return parsed;
  }
  // The body must fill the message exactly: a 54-byte message that announces 30 passes, while one
  // that announces 20 or 40 fails.
  if (in.left() != length) {
    parsed.error = "announces " + std::to_string(length) + " bytes but holds " + std::to_string(in.left());
    return parsed;
  }
  ByteReader body(in.Rest());
  // A refusal may come without the command's own data.
  if (reply.status != 0) return parsed;

  switch (reply.command) {
    case kRegisterSession: {
      reply.protocolVersion = body.U16();
      body.U16();  // options
      if (!body.ok() || body.left() != 0) parsed.error = "RegisterSession reply is not 4 bytes";
      return parsed;
    }
    case kSendRRData: {
      body.U32();  // interface handle
      body.U16();  // timeout
      if (!body.ok()) {
        parsed.error = "SendRRData reply shorter than its fixed part";
        return parsed;
      }
      const auto items = ReadItems(body, parsed.error);
      if (!items) return parsed;
      // There must be exactly two items, in this order: an empty null address item, then the
      // unconnected data item that holds the router reply.
      if (items->size() != 2 || (*items)[0].type != kNullAddressItem || !(*items)[0].data.empty() ||
          (*items)[1].type != kUnconnectedDataItem) {
        parsed.error = "SendRRData reply without a null address and an unconnected data item";
        return parsed;
      }
      reply.router = ReadRouterReply((*items)[1].data, parsed.error);
      return parsed;
    }
    case kListIdentity: {
      const auto items = ReadItems(body, parsed.error);
      if (!items) return parsed;
      // Items of other types are skipped. Only the first identity item is read, and any error it
      // gives becomes the reply's error.
      for (const Item& item : *items) {
        if (item.type != kIdentityItem) continue;
        reply.identity = ReadIdentity(item.data, parsed.error);
        return parsed;
      }
      parsed.error = "ListIdentity reply without an identity item";
      return parsed;
    }
    default:
      // Printed with four digits: command 0x66 gives "unexpected command 0x0066".
      parsed.error = "unexpected command " + Hex(reply.command, 4);
      return parsed;
  }
}

}  // namespace tarnwick::enip
