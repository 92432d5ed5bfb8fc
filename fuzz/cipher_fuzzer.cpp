// SPDX-License-Identifier: BSD-3-Clause
// libFuzzer target over the sending side of the added privacy protocols
// (3DES-EDE, AES-192, AES-256): sc_encrypt with the key, engine boots, engine
// time, salt and plaintext taken from the input, the IV made from them as
// the security model makes it for an outgoing message.  Whatever sc_encrypt
// accepts must come back unchanged from sc_decrypt; anything else aborts.
//
// Input: protocol (0 3DES, 1 AES-192, 2 AES-256, modulo 3), engine boots and
// engine time (4 octets each), salt (8), key length (modulo 41), the key,
// then the plaintext.
#include "FuzzSupport.h"
#include "Library.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void PutBig32(u_char* out, uint32_t v) {
    out[0] = static_cast<u_char>(v >> 24);
    out[1] = static_cast<u_char>(v >> 16);
    out[2] = static_cast<u_char>(v >> 8);
    out[3] = static_cast<u_char>(v);
}

uint32_t Big32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

}  // namespace

BRENVIK_FUZZ_QUIET_LIBRARY()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 18) return 0;
    const oid* const protocols[] = {usm3DESEDEPrivProtocol, usmAES192PrivProtocol, usmAES256PrivProtocol};
    const int choice = data[0] % 3;
    const oid* protocol = protocols[choice];
    const bool des = choice == 0;
    const uint32_t boots = Big32(data + 1);
    const uint32_t time = Big32(data + 5);
    const uint64_t salt = static_cast<uint64_t>(Big32(data + 9)) << 32 | Big32(data + 13);
    const size_t keyLength = data[17] % 41;
    if (size < 18 + keyLength) return 0;
    std::vector<u_char> key(data + 18, data + 18 + keyLength);
    const std::vector<u_char> plaintext(data + 18 + keyLength, data + size);

    // The IV as it goes with an outgoing message: AES takes engine boots,
    // engine time and the 64-bit salt; 3DES the pre-IV at the end of its key
    // XORed with engine boots and a 32-bit salt.
    u_char iv[16] = {};
    u_int ivLength = 16;
    if (des) {
        ivLength = 8;
        u_char saltBytes[8];
        PutBig32(saltBytes, boots);
        PutBig32(saltBytes + 4, static_cast<uint32_t>(salt));
        const u_char* preIv = usm_privext_des_preiv(USM_CREATE_USER_PRIV_3DES, key.data(), key.size());
        if (preIv == nullptr) return 0;  // key too short to be one
        for (int i = 0; i < 8; ++i) iv[i] = preIv[i] ^ saltBytes[i];
    } else {
        PutBig32(iv, boots);
        PutBig32(iv + 4, time);
        PutBig32(iv + 8, static_cast<uint32_t>(salt >> 32));
        PutBig32(iv + 12, static_cast<uint32_t>(salt));
    }

    std::vector<u_char> ciphertext(plaintext.size() + 64);
    size_t cipherLength = ciphertext.size();
    std::vector<u_char> text(plaintext);  // the encryption may not write its input
    if (sc_encrypt(protocol, 10, key.data(), static_cast<u_int>(key.size()), iv, ivLength, text.data(),
                   static_cast<u_int>(text.size()), ciphertext.data(), &cipherLength) != SNMPERR_SUCCESS)
        return 0;
    if (text != plaintext) abort();
    // 3DES pads to whole 32-octet blocks; AES adds nothing.
    const size_t expected = des ? (plaintext.size() + 31) / 32 * 32 : plaintext.size();
    if (cipherLength != expected) abort();

    std::vector<u_char> decrypted(cipherLength + 64);
    size_t decryptedLength = decrypted.size();
    if (sc_decrypt(protocol, 10, key.data(), static_cast<u_int>(key.size()), iv, ivLength, ciphertext.data(),
                   static_cast<u_int>(cipherLength), decrypted.data(), &decryptedLength) != SNMPERR_SUCCESS)
        abort();
    if (decryptedLength < plaintext.size() || memcmp(decrypted.data(), plaintext.data(), plaintext.size()) != 0)
        abort();
    return 0;
}
