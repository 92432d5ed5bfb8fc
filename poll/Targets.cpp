// SPDX-License-Identifier: BSD-3-Clause
#include "Targets.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <cctype>
#include <cstring>
#include <fstream>
#include <functional>
#include <istream>
#include <sstream>
#include <optional>

namespace {

// Gives the address in host byte order, so that ranges and masks below are plain integer
// arithmetic; inet_pton with AF_INET takes only the four-part dotted decimal form, so "10.1" or a
// name gives nullopt.
std::optional<uint32_t> ParseAddress(const std::string& text) {
    in_addr a{};
    if (inet_pton(AF_INET, text.c_str(), &a) != 1) return std::nullopt;
    return ntohl(a.s_addr);
}

// A decimal number without sign, leading zeros (but "0") or other characters.
std::optional<uint32_t> ParseSmallNumber(const std::string& text, uint32_t max) {
    // Three digits are enough for every limit passed here (32, 128, 255), and refusing a leading
    // zero keeps "08" or "010" from being read as a prefix or an octet.
    if (text.empty() || text.size() > 3 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
    uint32_t value = 0;
    for (char c : text) {
        if (!isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    // Checked once after the loop: three digits reach at most 999, so the running value cannot
    // overflow.
    if (value > max) return std::nullopt;
    return value;
}

// Always returns false so that callers can write `return Fail(...)` and hand back the message in
// one step.
bool Fail(std::string& error, const std::string& target, const std::string& why) {
    error = "target " + QuotedTarget(target) + ": " + why;
    return false;
}

// Reads a dotted IPv4 address, a range or a CIDR block: its first and last
// address, and whether it is a block of /30 or larger (a target leaves out
// such a block's network and broadcast addresses).  False with why not.
bool ReadIpv4Span(const std::string& text, uint32_t& first, uint32_t& last, bool& largeBlock, std::string& why) {
    const auto fail = [&why](const char* message) {
        why = message;
        return false;
    };
    // Cleared first so that a range or a single address never keeps a value left over from an
    // earlier call.
    largeBlock = false;
    const size_t slash = text.find('/');
    const size_t dash = text.find('-');
    if (slash != std::string::npos && dash != std::string::npos)
        return fail("not an address, a range or a CIDR block");
    if (slash != std::string::npos) {
        const auto base = ParseAddress(text.substr(0, slash));
        const auto prefix = ParseSmallNumber(text.substr(slash + 1), 32);
        if (!base) return fail("not a dotted IPv4 address before the '/'");
        if (!prefix) return fail("the prefix length after the '/' must be 0 to 32");
        const uint64_t size = uint64_t{1} << (32 - *prefix);
        // A shift by 32 is undefined for a 32-bit value, so prefix 0 takes its mask of 0 directly.
        const uint32_t mask = *prefix == 0 ? 0 : ~uint32_t{0} << (32 - *prefix);
        first = *base & mask;
        last = static_cast<uint32_t>(first + (size - 1));
        largeBlock = *prefix <= 30;
    } else if (dash != std::string::npos) {
        const auto from = ParseAddress(text.substr(0, dash));
        if (!from) return fail("not a dotted IPv4 address before the '-'");
        const std::string tail = text.substr(dash + 1);
        std::optional<uint32_t> to;
        if (tail.find('.') == std::string::npos) {
            const auto octet = ParseSmallNumber(tail, 255);
            if (!octet) return fail("the range must end in an address or a last octet 0 to 255");
            to = (*from & 0xffffff00u) | *octet;
        } else {
            to = ParseAddress(tail);
            if (!to) return fail("not a dotted IPv4 address after the '-'");
        }
        if (*to < *from) return fail("the range ends before it begins");
        first = *from;
        last = *to;
    } else {
        const auto one = ParseAddress(text);
        if (!one) return fail("not a dotted IPv4 address, range or CIDR block");
        first = last = *one;
    }
    return true;
}

// Reads a stream one line at a time, as target files are read: blank lines
// and everything from a '#' on are skipped, white space around an entry is
// ignored, and `take` gets each entry.  Errors name the source and line.
bool ReadEntryLines(std::istream& in, const std::string& sourceName,
                    const std::function<bool(const std::string& entry, std::string& error)>& take,
                    std::string& error) {
    // Lines longer than this are no entry; they are refused rather than
    // read whole.
    constexpr size_t kMaxLine = 4096;
    std::string line;
    // Line numbers start at 1 and count every line, blank and comment lines too, so that errors
    // point at the right place in the file.
    for (unsigned number = 1;; ++number) {
        line.clear();
        int c;
        bool any = false;
        // Read a character at a time so that an overlong line is refused without first being
        // buffered whole.
        while ((c = in.get()) != EOF && c != '\n') {
            any = true;
            // Checked before the character is appended, so a line of exactly kMaxLine characters
            // is still accepted.
            if (line.size() == kMaxLine) {
                error = sourceName + ":" + std::to_string(number) + ": line too long";
                return false;
            }
            line += static_cast<char>(c);
        }
        // Nothing read and end of stream means the previous line ended the input with its newline,
        // so no empty extra line is reported.
        if (!any && c == EOF) break;
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        // The trimmed characters include '\r', so files with CRLF line endings read like plain
        // ones.
        const size_t begin = line.find_first_not_of(" \t\r\v\f");
        if (begin != std::string::npos) {
            const size_t end = line.find_last_not_of(" \t\r\v\f");
            std::string message;
            if (!take(line.substr(begin, end - begin + 1), message)) {
                error = sourceName + ":" + std::to_string(number) + ": " + message;
                return false;
            }
        }
        // A last line without a newline has been handled above; end of stream stops the loop only
        // after that.
        if (c == EOF) break;
    }
    // Only bad() counts as a read error: eof and fail are expected once the stream has ended.
    if (in.bad()) {
        error = "cannot read " + sourceName;
        return false;
    }
    return true;
}

}  // namespace

void KeepFirstOfEach(std::vector<uint32_t>& addresses) {
    // Each address with its position, sorted: the first of each run of
    // equal addresses is the one kept.  Every 0 is kept: each holds the
    // place of a host target of its own.
    std::vector<uint64_t> keyed(addresses.size());
    // Each key puts the address in the high 32 bits and the position in the low 32 bits, so
    // sorting orders by address and then by position, and the first key of each run of equal
    // addresses is the earliest one. For [5, 3, 5], positions 1 and 0 are kept, giving [5, 3].
    for (size_t i = 0; i < addresses.size(); ++i) keyed[i] = uint64_t{addresses[i]} << 32 | i;
    std::sort(keyed.begin(), keyed.end());
    std::vector<bool> keep(addresses.size(), false);
    for (size_t i = 0; i < keyed.size(); ++i)
        if (i == 0 || keyed[i] >> 32 == 0 || keyed[i] >> 32 != keyed[i - 1] >> 32) keep[keyed[i] & 0xffffffffu] = true;
    size_t kept = 0;
    for (size_t i = 0; i < addresses.size(); ++i)
        if (keep[i]) addresses[kept++] = addresses[i];
    addresses.resize(kept);
}

bool ExpandTargets(const std::vector<TargetSource>& sources, const TargetOptions& options, TargetList& out,
                   std::string& error) {
    // Starts from an empty list: earlier contents are replaced, not added to.
    out = TargetList();
    for (const TargetSource& source : sources) {
        const bool ok = source.file ? ExpandTargetFile(source.text, options, out, error)
                                    : ExpandTarget(source.text, options, out, error);
        if (!ok) return false;
    }
    // Duplicates are removed only after every source has been read, so an address repeated across
    // files or targets counts once in the limit below.
    KeepFirstOfEach(out.addresses);
    // This limit applies to the whole run after duplicates are removed, while ExpandTarget checks
    // each target on its own.
    if (out.size() > kMaxTargetsWithoutAllowance && !options.allowLarge) {
        error = std::to_string(out.size()) +
                " devices in this run, more than a /16; give --allow-large to poll them all";
        return false;
    }
    return true;
}

std::string DottedAddress(uint32_t a) {
    return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xff) + "." + std::to_string((a >> 8) & 0xff) +
           "." + std::to_string(a & 0xff);
}

bool ResolveTargets(TargetList& out, AddressPreference preference, std::chrono::milliseconds limit,
                    std::string& error) {
    std::vector<HostTarget*> targets;
    // The pointers are to out.hosts itself, so resolution writes into the list in place; they hold
    // only while hosts is not resized.
    for (HostTarget& t : out.hosts) targets.push_back(&t);
    return ResolveHostTargets(targets, preference, limit, error);
}

bool ExpandTarget(const std::string& target, const TargetOptions& options, TargetList& list, std::string& error) {
    HostTarget host;
    switch (ReadHostTarget(target, host, error)) {
    case HostTargetKind::Malformed: return false;
    case HostTargetKind::Host:
        if (list.size() + 1 > kMaxTargets)
            return Fail(error, target, "more than " + std::to_string(kMaxTargets) + " addresses in one run");
        // The 0 keeps the host's place among the addresses, so the order of devices across both
        // vectors matches the order the targets were given.
        list.addresses.push_back(0);
        list.hosts.push_back(std::move(host));
        return true;
    case HostTargetKind::Plain: break;
    }
    std::vector<uint32_t>& out = list.addresses;

    // Read from a file, a target can hold what no command line can.
    if (target.find('\0') != std::string::npos) return Fail(error, target, "holds a NUL byte");
    if (target.find("\xef\xbb\xbf") != std::string::npos)
        return Fail(error, target, "holds a byte-order mark (U+FEFF); save the file without it");

    uint32_t first = 0;
    uint32_t last = 0;
    bool leaveOutEnds = false;
    std::string why;
    // Any failure here returns before `out` is touched, which keeps the promise that a refused
    // target leaves `out` unchanged.
    if (!ReadIpv4Span(target, first, last, leaveOutEnds, why)) return Fail(error, target, why);

    if (leaveOutEnds) {
        ++first;
        --last;
    }
    // Counted in 64 bits because an ends-included /0 after trimming still spans more than 2^32 - 2
    // addresses.
    const uint64_t count = uint64_t{last} - first + 1;
    if (count > kMaxTargetsWithoutAllowance && !options.allowLarge)
        return Fail(error, target,
                    std::to_string(count) + " addresses, more than a /16; give --allow-large to poll them all");
    // `out` already includes the host placeholders, so host targets count toward kMaxTargets as
    // well.
    if (out.size() + count > kMaxTargets)
        return Fail(error, target, "more than " + std::to_string(kMaxTargets) + " addresses in one run");
    // No address of a range or block may be one that is no device: 0.0.0.0
    // at its start, a multicast address anywhere, 255.255.255.255 at its
    // end; the error names the lowest.
    for (const uint64_t a : {uint64_t{first}, std::max(uint64_t{first}, uint64_t{0xe0000000u}), uint64_t{last}}) {
        // Checks three addresses in rising order: the first, the lowest multicast address within
        // the span (or the first if it is already higher), and the last. A candidate past the end
        // is skipped, so only addresses inside the span are tested.
        if (a > last) continue;
        const std::string noDevice = NoDeviceReason(static_cast<uint32_t>(a));
        if (!noDevice.empty()) return Fail(error, target, noDevice);
    }

    // No reservation of exactly `count` more: growing by the vector's own
    // doubling keeps many small targets linear.
    for (uint64_t a = first; a <= last; ++a) out.push_back(static_cast<uint32_t>(a));
    return true;
}

bool ExpandTargetStream(std::istream& in, const std::string& sourceName, const TargetOptions& options,
                        TargetList& out, std::string& error) {
    // The sizes before reading are recorded so that a failure on any line removes the addresses
    // and hosts that earlier lines of the same stream had already added.
    const size_t before = out.addresses.size();
    const size_t hostsBefore = out.hosts.size();
    const bool ok = ReadEntryLines(
        in, sourceName,
        [&](const std::string& target, std::string& message) { return ExpandTarget(target, options, out, message); },
        error);
    if (!ok) {
        out.addresses.resize(before);
        out.hosts.resize(hostsBefore);
    }
    return ok;
}

bool ExpandTargetFile(const std::string& path, const TargetOptions& options, TargetList& out, std::string& error) {
    // "-" means standard input. It is read fully into memory and then parsed like a file, so line
    // numbers and error messages come out the same.
    if (path == "-") {
        // Standard input through stdio: the C++ standard streams are left
        // unstarted, which saves every run their set-up.
        std::string text;
        char chunk[65536];
        size_t n;
        while ((n = fread(chunk, 1, sizeof chunk, stdin)) > 0) text.append(chunk, n);
        if (ferror(stdin)) {
            error = "cannot read standard input";
            return false;
        }
        std::istringstream in(text);
        return ExpandTargetStream(in, "standard input", options, out, error);
    }
    // Opened in binary mode, so a '\r' reaches ReadEntryLines and is trimmed there along with
    // other white space.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the target file " + path;
        return false;
    }
    return ExpandTargetStream(in, path, options, out, error);
}

namespace {

// The exclusion counterpart of Fail: it sets the message and returns false.
bool FailExclusion(std::string& error, const std::string& entry, const std::string& why) {
    error = "exclusion " + QuotedTarget(entry) + ": " + why;
    return false;
}

// The first `bits` bits of two IPv6 addresses are the same.
bool SamePrefix(const in6_addr& a, const in6_addr& b, unsigned bits) {
    // Compares the whole bytes first, then the leftover bits of the next byte. bits = 128 stops
    // after all 16 bytes, and bits = 0 compares nothing and matches every address.
    const size_t whole = bits / 8;
    if (memcmp(a.s6_addr, b.s6_addr, whole) != 0) return false;
    if (bits % 8 == 0) return true;
    // Keeps the top bits%8 bits of the byte: for 3 leftover bits, 0xff00 >> 3 is 0x1fe0, whose low
    // byte 0xe0 is the mask.
    const uint8_t mask = static_cast<uint8_t>(0xff00u >> (bits % 8));
    return ((a.s6_addr[whole] ^ b.s6_addr[whole]) & mask) == 0;
}

// The IPv4 spans, sorted and merged, for a look-up by binary search.
std::vector<std::pair<uint32_t, uint32_t>> Merged(std::vector<std::pair<uint32_t, uint32_t>> spans) {
    // Sorting by start, and then by end for equal starts, lets each span either extend the last
    // merged span or begin a new one.
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<uint32_t, uint32_t>> merged;
    for (const auto& span : spans) {
        if (!merged.empty() && uint64_t{span.first} <= uint64_t{merged.back().second} + 1)
            merged.back().second = std::max(merged.back().second, span.second);
        else
            merged.push_back(span);
    }
    return merged;
}

bool InSpans(const std::vector<std::pair<uint32_t, uint32_t>>& merged, uint32_t a) {
    // The last span that starts at or before `a`.
    auto after = std::upper_bound(merged.begin(), merged.end(), a,
                                  [](uint32_t value, const auto& span) { return value < span.first; });
    // Merged spans do not overlap, so only the span just before `after` can hold `a`; `after` at
    // the beginning means every span starts above `a`.
    return after != merged.begin() && a <= std::prev(after)->second;
}

}  // namespace

bool Exclusions::Covers(const IpAddress& address) const {
    if (address.family == AF_INET) {
        // The IPv4 list is searched unmerged and linearly here; this path is taken only for host
        // targets, and the bulk of addresses go through InSpans instead.
        const uint32_t a = ntohl(address.v4.s_addr);
        for (const auto& [first, last] : v4)
            if (a >= first && a <= last) return true;
        return false;
    }
    // An address of any other family, for example one that has not been set, is never excluded.
    if (address.family != AF_INET6) return false;
    for (const V6Block& block : v6)
        if (SamePrefix(address.v6, block.base, block.prefix)) return true;
    return false;
}

bool ReadExclusion(const std::string& entry, Exclusions& out, std::string& error) {
    if (entry.empty()) return FailExclusion(error, entry, "empty");
    if (entry.find('\0') != std::string::npos) return FailExclusion(error, entry, "holds a NUL byte");
    if (entry.find("\xef\xbb\xbf") != std::string::npos)
        return FailExclusion(error, entry, "holds a byte-order mark (U+FEFF); save the file without it");

    // An IPv6 address, or a prefix of them.
    const size_t slash = entry.find('/');
    const std::string base = entry.substr(0, slash);
    in6_addr v6{};
    // The ':' test sends only IPv6-looking text down this path; dotted IPv4 and names go on to
    // ReadHostTarget below.
    if (base.find(':') != std::string::npos && inet_pton(AF_INET6, base.c_str(), &v6) == 1) {
        // An address with no prefix is an exact match on all 128 bits.
        uint32_t prefix = 128;
        if (slash != std::string::npos) {
            const auto given = ParseSmallNumber(entry.substr(slash + 1), 128);
            if (!given) return FailExclusion(error, entry, "the prefix length after the '/' must be 0 to 128");
            prefix = *given;
        }
        // IPv4 written as IPv6 is polled over IPv4, and left out so too.
        if (IN6_IS_ADDR_V4MAPPED(&v6) && prefix >= 96) {
            uint32_t v4;
            memcpy(&v4, &v6.s6_addr[12], sizeof v4);
            const uint32_t bits = prefix - 96;
            const uint32_t mask = bits == 0 ? 0 : ~uint32_t{0} << (32 - bits);
            const uint32_t first = ntohl(v4) & mask;
            out.v4.emplace_back(first, first | ~mask);
            return true;
        }
        out.v6.push_back(Exclusions::V6Block{v6, static_cast<uint8_t>(prefix)});
        return true;
    }

    HostTarget host;
    std::string ignored;
    // Only the kind of entry matters here; a host form is rejected with a message of its own, so
    // the parser's message is not used.
    switch (ReadHostTarget(entry, host, ignored)) {
    case HostTargetKind::Plain: break;
    case HostTargetKind::Host:
        if (host.isName)
            return FailExclusion(error, entry,
                                 "a host name; exclusions are by address (give its addresses, a range or a block)");
        return FailExclusion(error, entry, "exclusions are addresses, ranges and blocks, without a port, a transport "
                                           "or a zone");
    case HostTargetKind::Malformed:
        return FailExclusion(error, entry, "not an IPv4 or IPv6 address, range or CIDR block");
    }
    uint32_t first = 0;
    uint32_t last = 0;
    bool largeBlock = false;
    std::string why;
    // largeBlock is read but not used: unlike a target, an exclusion block keeps its ends.
    if (!ReadIpv4Span(entry, first, last, largeBlock, why)) return FailExclusion(error, entry, why);
    // A block is left out whole, its network and broadcast addresses too.
    out.v4.emplace_back(first, last);
    return true;
}

bool ReadExclusionList(const std::string& list, Exclusions& out, std::string& error) {
    // A copy is kept so that a bad entry anywhere in the list undoes the entries before it, making
    // the addition all or nothing.
    const Exclusions before = out;
    for (size_t at = 0;;) {
        // find returns npos when there is no further comma, and min turns that into the end of the
        // list, so the last entry is read the same way.
        const size_t comma = std::min(list.find(',', at), list.size());
        std::string entry = list.substr(at, comma - at);
        const size_t begin = entry.find_first_not_of(" \t");
        entry = begin == std::string::npos ? "" : entry.substr(begin, entry.find_last_not_of(" \t") - begin + 1);
        if (!ReadExclusion(entry, out, error)) {
            // The generic message would quote an empty entry, so the whole list is quoted instead;
            // "a,,b" and a trailing comma both end up here.
            if (entry.empty()) error = "--exclude " + QuotedTarget(list) + ": an empty entry";
            out = before;
            return false;
        }
        if (comma == list.size()) return true;
        at = comma + 1;
    }
}

bool ReadExclusionStream(std::istream& in, const std::string& sourceName, Exclusions& out, std::string& error) {
    // Restores `out` on failure, as ReadExclusionList does, so a file that fails on any line adds
    // nothing.
    const Exclusions before = out;
    const bool ok = ReadEntryLines(
        in, sourceName, [&](const std::string& entry, std::string& message) { return ReadExclusion(entry, out, message); },
        error);
    if (!ok) out = before;
    return ok;
}

bool ReadExclusionFile(const std::string& path, Exclusions& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the exclusion file " + path;
        return false;
    }
    return ReadExclusionStream(in, path, out, error);
}

void LeaveOutExcluded(TargetList& list, const Exclusions& exclusions) {
    // Merged once per call, so each of the possibly many IPv4 addresses is looked up by binary
    // search instead of a scan.
    const auto spans = Merged(exclusions.v4);
    size_t kept = 0;
    size_t keptHosts = 0;
    size_t host = 0;
    for (size_t i = 0; i < list.addresses.size(); ++i) {
        const uint32_t a = list.addresses[i];
        if (a != 0) {
            if (InSpans(spans, a)) continue;
        } else {
            // The host index moves forward on every 0 entry, kept or not, so it stays in step with
            // the placeholders.
            HostTarget& h = list.hosts[host++];
            // A name not yet resolved has no address to leave out.
            if (h.address.Valid() && exclusions.Covers(h.address)) continue;
            // A kept host moves down only when an earlier one was dropped, which avoids moving an
            // element onto itself.
            if (keptHosts != host - 1) list.hosts[keptHosts] = std::move(h);
            ++keptHosts;
        }
        list.addresses[kept++] = a;
    }
    list.addresses.resize(kept);
    list.hosts.resize(keptHosts);
}

void KeepShard(TargetList& list, uint32_t shard, uint32_t shards) {
    // Out-of-range values leave the list whole rather than empty.
    if (shards == 0 || shard == 0 || shard > shards) return;
    size_t kept = 0;
    size_t keptHosts = 0;
    size_t host = 0;
    for (size_t i = 0; i < list.addresses.size(); ++i) {
        const uint32_t a = list.addresses[i];
        // Positions count every device, host placeholders included: with shards = 3 and shard = 2,
        // positions 1, 4, 7 and so on are kept.
        const bool mine = i % shards == shard - 1;
        if (a == 0) {
            if (mine) {
                // The host vector is compacted in step with the placeholders, so the i-th kept 0
                // still refers to the i-th kept host.
                if (keptHosts != host) list.hosts[keptHosts] = std::move(list.hosts[host]);
                ++keptHosts;
            }
            ++host;
        }
        if (mine) list.addresses[kept++] = a;
    }
    list.addresses.resize(kept);
    list.hosts.resize(keptHosts);
}
