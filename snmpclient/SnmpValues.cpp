// SPDX-License-Identifier: BSD-3-Clause
#include "SnmpProtocols.h"
#include "SnmpRequest.h"
#include "SnmpValues.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

// Turns the library's variable bindings into text and integers, and gives display names for error
// statuses, protocol choices and versions. SnmpVarBind works out its value text and OID text on
// the first call and keeps them, so a later call with other hex or raw flags gives the first text
// back. Integer types are read through the low 32 bits of the library's long: signed for INTEGER,
// unsigned for the rest. COUNTER64 joins its two halves. The assertion holds because the library's
// oid arrays are passed straight to OidToText as unsigned long.
static_assert(std::is_same<oid, unsigned long>::value, "sub-identifiers are handed on as unsigned long");

namespace {

const char* const kErrorStatusNames[19] = {
    "noError", "tooBig", "noSuchName", "badValue", "readOnly", "genErr", "noAccess",
    "wrongType", "wrongLength", "wrongEncoding", "wrongValue", "noCreation",
    "inconsistentValue", "resourceUnavailable", "commitFailed", "undoFailed",
    "authorizationError", "notWritable", "inconsistentName",
};

// Two lowercase hex digits per octet, high half first: the octets 0x0a 0xff give "0aff".
std::string HexText(const u_char* bytes, size_t length) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0f];
    }
    return text;
}

// True for an empty run; which octets pass depends on the LC_CTYPE locale in force.
bool Printable(const u_char* bytes, size_t length) {
    for (size_t i = 0; i < length; ++i)
        if (!isprint(bytes[i]) && !isspace(bytes[i]))
            return false;
    return true;
}

// Callers pass a uint32_t, which becomes unsigned long here, so "%lu" matches the argument.
std::string Formatted(const char* format, unsigned long value) {
    char buffer[32];
    snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

}  // namespace

std::string OidToText(const unsigned long* subIds, size_t count) {
    std::string text;
    text.reserve(128);
    // Decimal without formatted printing: every SNMPv3 discovery's report
    // names its counter this way.
    char piece[32];
    for (size_t i = 0; i < count; ++i) {
        char* p = piece;
        // The dot goes before every sub-identifier but the first, so there is no leading dot.
        if (i != 0) *p++ = '.';
        p = std::to_chars(p, piece + sizeof piece, subIds[i]).ptr;
        text.append(piece, p);
    }
    return text;
}

bool SnmpVarBind::IsException() const {
    if (variable == nullptr) return false;
    return variable->type == SNMP_NOSUCHOBJECT || variable->type == SNMP_NOSUCHINSTANCE ||
           variable->type == SNMP_ENDOFMIBVIEW;
}

// Raw wins over hex. With neither flag set, a printable OCTET STRING is given as text and any
// other one as hex. The pointer given points into the kept string.
const char* SnmpVarBind::ValueText(bool hex, bool raw) {
    if (valueText) return valueText->c_str();
    if (variable == nullptr) {
        valueText = "INVALID";
        return valueText->c_str();
    }
    // Exceptions give empty text; callers tell them apart with IsException.
    if (IsException()) {
        valueText = std::string();
        return valueText->c_str();
    }
    const netsnmp_variable_list& v = *variable;
    switch (v.type) {
    case ASN_INTEGER: {
        // An INTEGER is 32 bits wide.  The library keeps the low 32 bits of a
        // longer encoding in a long (02 05 00 80 00 00 00 is kept as
        // 2147483648); text and value both read those bits as signed.
        char buffer[32];
        snprintf(buffer, sizeof buffer, "%d", static_cast<int>(static_cast<int32_t>(*v.val.integer)));
        valueText = buffer;
        break;
    }
    case ASN_OCTET_STR: {
        const u_char* bytes = v.val.string;
        // A null string pointer counts as zero length, so neither Printable nor HexText reads from
        // it.
        size_t length = bytes ? v.val_len : 0;
        // "ab\n" comes out as it is; the octets 0x00 0x41 come out as "0041" unless raw is set.
        bool rawForm = raw || (!hex && Printable(bytes, length));
        if (rawForm)
            valueText = std::string(reinterpret_cast<const char*>(bytes), length);
        else
            valueText = HexText(bytes, length);
        break;
    }
    case ASN_OBJECT_ID:
        // val_len counts bytes, so dividing by sizeof(oid) gives the number of sub-identifiers.
        valueText = v.val.objid ? OidToText(v.val.objid, v.val_len / sizeof(oid)) : std::string();
        break;
    case ASN_IPADDRESS:
        if (v.val.string != nullptr && v.val_len >= 4) {
            char buffer[16];
            snprintf(buffer, sizeof buffer, "%u.%u.%u.%u", v.val.string[0], v.val.string[1],
                     v.val.string[2], v.val.string[3]);
            valueText = buffer;
        } else {
            valueText = std::string();
        }
        break;
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_UINTEGER:
        // Only the low 32 bits count: a stored 4294967296 prints as 0.
        valueText = Formatted("%lu", static_cast<uint32_t>(*v.val.integer));
        break;
    case ASN_TIMETICKS:
        // TimeTicks print as the plain count, not split into days and hours.
        valueText = Formatted("%lu", static_cast<uint32_t>(*v.val.integer));
        break;
    case ASN_COUNTER64: {
        // The extra byte is room for the terminator after the library's decimal text.
        char buffer[I64CHARSZ + 1];
        printU64(buffer, v.val.counter64);
        valueText = buffer;
        break;
    }
    default:
        valueText = "UNKNOWN";
        break;
    }
    return valueText->c_str();
}

// Kept like ValueText; an exception binding has empty OID text as well.
const char* SnmpVarBind::OidText() {
    if (oidText) return oidText->c_str();
    if (variable == nullptr)
        oidText = "INVALID";
    else if (IsException())
        oidText = std::string();
    else
        oidText = OidToText(variable->name, variable->name_length);
    return oidText->c_str();
}

// 0 when there is no variable and for types without a number. An INTEGER of -1 gives -1; a Gauge
// of 0xffffffff gives 4294967295.
int64_t SnmpVarBind::ValueAsInt64() const {
    if (variable == nullptr) return 0;
    const netsnmp_variable_list& v = *variable;
    switch (v.type) {
    case ASN_INTEGER:
        return static_cast<int32_t>(*v.val.integer);
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS:
    case ASN_UINTEGER:
        return static_cast<uint32_t>(*v.val.integer);
    case ASN_COUNTER64: {
        // Each half is masked to 32 bits: high 1 and low 5 give 4294967301. A counter above 2^63
        // comes back negative.
        uint64_t value = (static_cast<uint64_t>(v.val.counter64->high & 0xffffffffUL) << 32) |
                         (v.val.counter64->low & 0xffffffffUL);
        return static_cast<int64_t>(value);
    }
    default:
        return 0;
    }
}

// The same bits as ValueAsInt64, so an INTEGER of -1 gives 18446744073709551615.
uint64_t SnmpVarBind::ValueAsUInt64() const {
    return static_cast<uint64_t>(ValueAsInt64());
}

// Starts from a 2560-byte buffer that the library may grow and replace, which is why its address
// is passed. `used` is the count of bytes written, so the string takes exactly those. Empty text
// when the first allocation fails.
std::string SnmpVarBind::LibraryText() const {
    if (variable == nullptr) return "INVALID";
    size_t size = 2560, used = 0;
    u_char* buffer = static_cast<u_char*>(malloc(size));
    if (buffer == nullptr) return std::string();
    buffer[0] = '\0';
    // With reallocation allowed the library's rendering is given whole.
    sprint_realloc_variable(&buffer, &size, &used, 1, variable->name, variable->name_length, variable);
    std::string text(reinterpret_cast<char*>(buffer), used);
    free(buffer);
    return text;
}

// Statuses 0 to 18 index the 19 names: 5 gives "#5 (genErr)" and 42 gives "#42 (unknown)".
char* ErrorStatusName(char* buffer, int32_t status) {
    if (status >= 0 && status <= 18)
        snprintf(buffer, kErrorStatusNameSize, "#%i (%s)", status, kErrorStatusNames[status]);
    else
        snprintf(buffer, kErrorStatusNameSize, "#%i (unknown)", status);
    return buffer;
}

// The name comes from the protocol table; a choice outside it gives "UNKNOWN".
const char* AuthProtocolName(int32_t choice) {
    const SnmpProtocol* p = AuthProtocols().ByIndex(choice);
    return p != nullptr ? p->name : "UNKNOWN";
}

const char* PrivProtocolName(int32_t choice) {
    const SnmpProtocol* p = PrivProtocols().ByIndex(choice);
    return p != nullptr ? p->name : "UNKNOWN";
}

const char* VersionName(int32_t choice) {
    // Choices 0, 1 and 2 give "v1", "v2c" and "v3".
    static const char* const names[] = {"v1", "v2c", "v3"};
    return choice >= 0 && choice < 3 ? names[choice] : "UNKNOWN";
}
