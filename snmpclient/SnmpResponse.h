// SPDX-License-Identifier: BSD-3-Clause
// Responses of the SNMP client layer.  A response owns the answer's PDU and
// views onto its variable bindings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct snmp_pdu;
struct variable_list;

// Milliseconds on a monotonic clock, counted from its first use.
uint64_t MillisecondClock();

// One variable binding of a response, or the placeholder that stands for a
// binding the response does not have.  Texts are made when first asked for
// and live as long as the binding.
class SnmpVarBind {
public:
    explicit SnmpVarBind(variable_list* variable = nullptr) : variable(variable) {}

    // The value as text.  The first call decides the form; later calls give
    // the same text whatever their flags.  OCTET STRING: raw when `raw`,
    // hexadecimal when `hex`, else raw if every byte is printable or white
    // space, hexadecimal otherwise.
    const char* ValueText(bool hex, bool raw);
    // The name as dotted sub-identifiers; empty for exception values.
    const char* OidText();
    // noSuchObject, noSuchInstance or endOfMibView.
    bool IsException() const;
    int64_t ValueAsInt64() const;
    uint64_t ValueAsUInt64() const;
    // The library's own rendering of name and value, whole.
    std::string LibraryText() const;

    variable_list* Variable() const { return variable; }

private:
    friend class SnmpResponse;
    variable_list* variable;            // not owned: lives in the response PDU
    std::optional<std::string> oidText;
    std::optional<std::string> valueText;
};

class SnmpResponse {
public:
    explicit SnmpResponse(snmp_pdu* pdu);
    ~SnmpResponse();
    SnmpResponse(const SnmpResponse&) = delete;
    SnmpResponse& operator=(const SnmpResponse&) = delete;

    // The PDU's error status when it lies in 1..18, else 0 (noError).
    int32_t ErrorStatus() const;
    // The PDU's error index, 0 when it has none.
    int32_t ErrorIndex() const;
    // The binding at a 1-based index, or the placeholder (texts "INVALID")
    // for an index the response does not have.
    SnmpVarBind& VarBind(int32_t index);

    snmp_pdu* Pdu() const { return pdu; }

    int32_t attempts = 1;        // estimated transmissions up to the answered one
    uint32_t responseTime = 0;   // estimated ms from the answered transmission
    int32_t count = 0;           // bindings in the response

private:
    snmp_pdu* pdu;
    std::vector<SnmpVarBind> varBinds;
};
