/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * usm_privext.c
 *
 * 3DES-EDE, AES-192 and AES-256 privacy (the latter two with either key
 * extension) for the user-based security model: identifiers, key
 * extension, the defPrivType names and the ciphers.  See usm_privext.h.
 */
#include <net-snmp/net-snmp-config.h>

#include <sys/types.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <net-snmp/types.h>
#include <net-snmp/output_api.h>
#include <net-snmp/utilities.h>
#include <net-snmp/library/snmp_api.h>
#include <net-snmp/library/keytools.h>
#include <net-snmp/library/scapi.h>
#include <net-snmp/library/snmpusm.h>
#include <net-snmp/library/transform_oids.h>

#include <openssl/err.h>
#include <openssl/evp.h>

#include "usm_privext.h"

/* The four AES identifiers differ from each other only in their last two sub-identifiers. That is
   why usm_privext_oid_is compares the last one before the whole OID. */
oid             usm3DESEDEPrivProtocol[10] = { 1, 3, 6, 1, 6, 3, 10, 1, 2, 3 };
oid             usmAES192PrivProtocol[10] =
    { 1, 3, 6, 1, 4, 1, 8072, 876, 876, 192 };
oid             usmAES256PrivProtocol[10] =
    { 1, 3, 6, 1, 4, 1, 8072, 876, 876, 256 };
oid             usmAES192BPrivProtocol[10] =
    { 1, 3, 6, 1, 4, 1, 8072, 876, 877, 192 };
oid             usmAES256BPrivProtocol[10] =
    { 1, 3, 6, 1, 4, 1, 8072, 876, 877, 256 };

/*
 * Whether `protocol` is the privacy protocol `known` (both of
 * USM_PRIVEXT_OID_LEN sub-identifiers).  The protocols' OIDs share all but
 * their last few sub-identifiers, so the last is tested first: the
 * security model asks this several times for every message.
 */
static int
usm_privext_oid_is(const oid *protocol, size_t protocolLen, const oid *known)
{
    /* The length test comes first, so the last element is never read past the end of a shorter
       protocol array. */
    return protocolLen == USM_PRIVEXT_OID_LEN &&
        protocol[USM_PRIVEXT_OID_LEN - 1] == known[USM_PRIVEXT_OID_LEN - 1] &&
        snmp_oid_compare(protocol, protocolLen, known,
                         USM_PRIVEXT_OID_LEN) == 0;
}

/*
 * ---------------------------------------------------------------------
 * Keys
 */

size_t
usm_privext_key_target(const oid *privProtocol, size_t privProtocolLen)
{
    const netsnmp_priv_alg_info *pai;

    /* Only OIDs of the module's length are looked up. A return of 0 means no known target, which
       usm_privext_extend_priv_key treats as nothing to extend. */
    if (privProtocol == NULL || privProtocolLen != USM_PRIVEXT_OID_LEN)
        return 0;
    pai = sc_get_priv_alg_byoid(privProtocol, (u_int) privProtocolLen);
    if (pai == NULL || pai->proper_length <= 0)
        return 0;
    return (size_t) pai->proper_length;
}

/*
 * Whether a privacy protocol extends its key with the digest of the key
 * made so far.
 */
static int
usm_privext_digest_extension(const oid *privProtocol, size_t privProtocolLen)
{
    if (privProtocol == NULL)
        return 0;
    /* Only the two B protocols extend by digest. All others, including plain AES192 and AES256,
       extend through password-to-key and localisation. */
    return usm_privext_oid_is(privProtocol, privProtocolLen,
                              usmAES192BPrivProtocol) ||
        usm_privext_oid_is(privProtocol, privProtocolLen,
                           usmAES256BPrivProtocol);
}

int
usm_privext_extend_priv_key(const netsnmp_session *session,
                            struct usmUser *user,
                            const u_char *engineID, size_t engineIDLen,
                            size_t keyBufSize)
{
    u_char          newKu[USM_LENGTH_KU_HASHBLOCK];
    size_t          newKuLen, partLen, made, target;
    int             digest;

    /* keyBufSize is the whole privKey buffer. The extension writes past privKeyLen into it, so the
       current key must already fit. */
    if (session == NULL || user == NULL || user->privKey == NULL ||
        user->privKeyLen == 0 || user->privKeyLen > keyBufSize)
        goto fail;

    /*
     * While too short, appended: K(n+1) = localise(password-to-key(K1 ..
     * Kn)), or for the digest extension K(n+1) = H(K1 .. Kn).  One round
     * is enough for every protocol we know.
     */
    made = user->privKeyLen;
    digest = usm_privext_digest_extension(user->privProtocol,
                                          user->privProtocolLen);
    target = usm_privext_key_target(user->privProtocol,
                                    user->privProtocolLen);
    /* The target must fit in the buffer too. A target of 0 from an unknown protocol passes this
       test and returns success with the key unchanged. */
    if (target > keyBufSize) {
        DEBUGMSGTL(("usm", "privacy key extension: no room for %lu octets\n",
                    (unsigned long) target));
        goto fail;
    }
    if (made >= target)
        return SNMPERR_SUCCESS;
    /* Each round writes a whole digest or localised key, which may be more than is needed. partLen
       goes in as the room left and comes back as the octets written. */
    while (made < target) {
        if (digest) {
            partLen = keyBufSize - made;
            /* The digest covers every octet made so far, K1 .. Kn, and is written right after
               them. Example: a 20-octet key with a 20-octet digest and a target of 32 grows to 40
               in one round. */
            if (sc_hash(user->authProtocol, user->authProtocolLen,
                        user->privKey, made, user->privKey + made,
                        &partLen) != SNMPERR_SUCCESS || partLen == 0) {
                DEBUGMSGTL(("usm", "privacy key extension: digest failed\n"));
                goto fail;
            }
            made += partLen;
            continue;
        }
        newKuLen = sizeof(newKu);
        /* The key made so far stands in for the passphrase. The resulting Ku is then localised
           with engineID into the buffer right after the key. */
        if (generate_Ku(session->securityAuthProto,
                        (u_int) session->securityAuthProtoLen,
                        user->privKey, made, newKu,
                        &newKuLen) != SNMPERR_SUCCESS) {
            DEBUGMSGTL(("usm", "privacy key extension: password-to-key failed\n"));
            goto fail;
        }
        partLen = keyBufSize - made;
        if (generate_kul(user->authProtocol, user->authProtocolLen,
                         engineID, engineIDLen, newKu, newKuLen,
                         user->privKey + made, &partLen) != SNMPERR_SUCCESS) {
            DEBUGMSGTL(("usm", "privacy key extension: localisation failed\n"));
            goto fail;
        }
        /* The intermediate Ku is wiped after every round. */
        SNMP_ZERO(newKu, sizeof(newKu));
        made += partLen;
    }

    DEBUGMSGTL(("usm", "privacy key extended from %lu to %lu octets\n",
                (unsigned long) user->privKeyLen, (unsigned long) target));
    /* the octets beyond the key are not used: clear them */
    memset(user->privKey + target, 0, made - target);
    /* Any overshoot is cut back. In the example above, 40 octets are made, octets 32..39 are
       cleared, and privKeyLen becomes 32. */
    user->privKeyLen = target;
    return SNMPERR_SUCCESS;

  /* Every failure wipes the whole key buffer and sets the length to 0, so no partly extended key
     is left in the user record. */
  fail:
    SNMP_ZERO(newKu, sizeof(newKu));
    if (user != NULL && user->privKey != NULL) {
        memset(user->privKey, 0, keyBufSize);
        user->privKeyLen = 0;
    }
    return SNMPERR_GENERR;
}

size_t
usm_privext_plaintext_room(int secLevel, const oid *privProtocol,
                           size_t privProtocolLen, size_t scopedPduLen)
{
    /* Only 3DES at authPriv pads. In every other case the plaintext needs no more room than the
       scoped PDU. */
    if (secLevel != SNMP_SEC_LEVEL_AUTHPRIV || privProtocol == NULL ||
        !usm_privext_oid_is(privProtocol, privProtocolLen,
                            usm3DESEDEPrivProtocol))
        return scopedPduLen;
    /* Rounds up to a whole multiple of the pad size: with 32, a length of 70 becomes 96 and 64
       stays 64. */
    return (scopedPduLen + USM_PRIVEXT_3DES_PAD_SIZE - 1) /
        USM_PRIVEXT_3DES_PAD_SIZE * USM_PRIVEXT_3DES_PAD_SIZE;
}

const u_char   *
usm_privext_des_preiv(int priv_type, const u_char *key, size_t keyLen)
{
    size_t          offset;

    if (key == NULL)
        return NULL;
    /* Only the two DES types keep a pre-IV inside the key, each at its own offset; any other type
       gets NULL. */
    if (priv_type == USM_CREATE_USER_PRIV_3DES)
        offset = USM_PRIVEXT_3DES_PREIV;
    else if (priv_type == USM_CREATE_USER_PRIV_DES)
        offset = USM_PRIVEXT_DES_PREIV;
    else
        return NULL;
    /* The key must hold the whole pre-IV beyond the offset; otherwise NULL. */
    if (keyLen < offset + USM_PRIVEXT_PREIV_LEN)
        return NULL;
    return key + offset;
}

const oid      *
usm_privext_lookup_privtype(const char *name, size_t *len)
{
    /* Names are matched without regard to case, in table order. "AES" and "AES128" give the same
       OID, and the B protocols have no name here. */
    static const struct {
        const char     *name;
        const oid      *proto;
    } names[] = {
        { "DES", usmDESPrivProtocol },
        { "3DES", usm3DESEDEPrivProtocol },
        { "AES128", usmAESPrivProtocol },
        { "AES", usmAESPrivProtocol },
        { "AES192", usmAES192PrivProtocol },
        { "AES256", usmAES256PrivProtocol },
    };
    size_t          i;

    if (name == NULL)
        return NULL;
    for (i = 0; i < sizeof(names) / sizeof(names[0]); i++) {
        if (strcasecmp(name, names[i].name) == 0) {
            /* len is optional; when given, it is set to the shared OID length. */
            if (len)
                *len = USM_PRIVEXT_OID_LEN;
            return names[i].proto;
        }
    }
    return NULL;
}

/*
 * ---------------------------------------------------------------------
 * Ciphers
 */

int
sc_privext_handles(const oid *privtype, size_t privtypelen)
{
    if (privtype == NULL)
        return 0;
    /* These are the protocols this module ciphers itself: 3DES and the four added AES variants.
       DES and AES128 are not among them. */
    return usm_privext_oid_is(privtype, privtypelen,
                              usm3DESEDEPrivProtocol) ||
        usm_privext_oid_is(privtype, privtypelen, usmAES192PrivProtocol) ||
        usm_privext_oid_is(privtype, privtypelen, usmAES256PrivProtocol) ||
        usm_privext_digest_extension(privtype, privtypelen);
}

/*
 * The table row of an added protocol whose key and IV are long enough.
 */
static const netsnmp_priv_alg_info *
sc_privext_alg(const char *what, const oid *privtype, size_t privtypelen,
               u_int keylen, u_int ivlen)
{
    const netsnmp_priv_alg_info *pai;

    if (!sc_privext_handles(privtype, privtypelen)) {
        DEBUGMSGTL(("scapi", "%s: not an added privacy protocol\n", what));
        return NULL;
    }
    pai = sc_get_priv_alg_byoid(privtype, (u_int) privtypelen);
    if (pai == NULL)
        return NULL;
    /* Longer keys and IVs are accepted; only the table's lengths of them are used later. */
    if (keylen < (u_int) pai->proper_length || ivlen < (u_int) pai->iv_length) {
        DEBUGMSGTL(("scapi", "%s: key of %u octets (needs %d), IV of %u (needs %d)\n",
                    what, keylen, pai->proper_length, ivlen, pai->iv_length));
        return NULL;
    }
    return pai;
}

/*
 * OpenSSL's queued errors, each a line of the library's log (never
 * straight to standard error).
 */
static int
sc_privext_log_line(const char *str, size_t len, void *u)
{
    (void) u;
    /* Trailing newlines are dropped so the format's own newline is the only one. Returning 1 lets
       OpenSSL go on to the next queued error. */
    while (len > 0 && str[len - 1] == '\n')
        len--;
    snmp_log(LOG_ERR, "%.*s\n", (int) len, str);
    return 1;
}

static void
sc_privext_log_openssl_errors(void)
{
    /* ERR_print_errors_cb takes each error off OpenSSL's queue as it prints it, so a later failure
       does not log these again. */
    ERR_print_errors_cb(sc_privext_log_line, NULL);
}

static const EVP_CIPHER *
sc_privext_cipher(int priv_type)
{
    /* Only the types of the added protocols map to a cipher; any other type gets NULL. */
    switch (priv_type) {
    case USM_CREATE_USER_PRIV_3DES:
        return EVP_des_ede3_cbc();
    case USM_CREATE_USER_PRIV_AES192:
        return EVP_aes_192_cfb128();
    case USM_CREATE_USER_PRIV_AES256:
        return EVP_aes_256_cfb128();
    default:
        return NULL;
    }
}

/*
 * 3DES-EDE in CBC over plaintext, padded to a multiple of 32 octets with
 * octets that hold the pad length.
 */
static int
sc_privext_3des_encrypt(EVP_CIPHER_CTX *ctx, const u_char *key,
                        const u_char *iv, const u_char *plaintext,
                        u_int ptlen, u_char *ciphertext, size_t *ctlen)
{
    u_char          pad_block[USM_PRIVEXT_3DES_PAD_SIZE];
    size_t          pad_size = USM_PRIVEXT_3DES_PAD_SIZE;
    size_t          pad, lead;
    int             len, total = 0, ok;

    /* pad is the number of octets the last partial block lacks, or 0 when ptlen is already a
       multiple. Example with 32: ptlen 70 leaves 6 over, so pad is 26 and lead is 64. */
    pad = pad_size - ptlen % pad_size;
    if (pad == pad_size)
        pad = 0;
    /* The output must hold the padded length, 96 in the example. *ctlen is written only on
       success. */
    if ((size_t) ptlen + pad > *ctlen) {
        DEBUGMSGTL(("scapi:encrypt", "not enough space\n"));
        return -1;
    }
    lead = pad ? ptlen - (pad_size - pad) : ptlen;
    /* The partial tail is copied into pad_block and filled out with octets holding the pad length,
       so the input is never read or written past its end. In the example, that is 6 plaintext
       octets followed by 26 octets of value 26. */
    if (pad) {
        memcpy(pad_block, plaintext + lead, pad_size - pad);
        memset(pad_block + pad_size - pad, (int) pad, pad);
    }

    /* OpenSSL's own padding is turned off because the pad is added by hand. */
    ok = EVP_EncryptInit_ex(ctx, EVP_des_ede3_cbc(), NULL, key, iv) == 1 &&
        EVP_CIPHER_CTX_set_padding(ctx, 0) == 1;
    if (ok && lead > 0) {
        ok = EVP_EncryptUpdate(ctx, ciphertext, &len, plaintext,
                               (int) lead) == 1;
        total += len;
    }
    if (ok && pad > 0) {
        ok = EVP_EncryptUpdate(ctx, ciphertext + total, &len, pad_block,
                               (int) pad_size) == 1;
        total += len;
    }
    if (ok) {
        ok = EVP_EncryptFinal_ex(ctx, ciphertext + total, &len) == 1;
        total += len;
    }
    OPENSSL_cleanse(pad_block, sizeof(pad_block));
    /* The output must be exactly lead plus one padded block; any other count fails and logs
       OpenSSL's queue. */
    if (!ok || (size_t) total != lead + (pad ? pad_size : 0)) {
        sc_privext_log_openssl_errors();
        return -1;
    }
    *ctlen = (size_t) total;
    return 0;
}

/*
 * AES in CFB-128 with the key size of the protocol: as long as the input.
 */
static int
sc_privext_aes_crypt(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher,
                     int encrypt, const u_char *key, const u_char *iv,
                     const u_char *in, u_int inlen, u_char *out,
                     size_t *outlen)
{
    int             len, total;

    /* encrypt picks the direction. CFB-128 is a stream mode, so the output is exactly inlen
       octets. */
    if (EVP_CipherInit_ex(ctx, cipher, NULL, key, iv, encrypt) != 1 ||
        EVP_CipherUpdate(ctx, out, &len, in, (int) inlen) != 1)
        return -1;
    total = len;
    if (EVP_CipherFinal_ex(ctx, out + total, &len) != 1)
        return -1;
    total += len;
    if ((u_int) total != inlen)
        return -1;
    *outlen = (size_t) total;
    return 0;
}

/*
 * 3DES-EDE in CBC over whole blocks: any pad octets stay at the end of the
 * plaintext, where the scoped PDU parser ignores them.
 */
static int
sc_privext_3des_decrypt(EVP_CIPHER_CTX *ctx, const u_char *key,
                        const u_char *iv, const u_char *ciphertext,
                        u_int ctlen, u_char *plaintext, size_t *ptlen)
{
    int             len, total;

    /* With padding off, a ciphertext that is not whole blocks fails. Pad octets are not removed,
       so the plaintext length equals the ciphertext length. */
    if (EVP_DecryptInit_ex(ctx, EVP_des_ede3_cbc(), NULL, key, iv) == 1 &&
        EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
        EVP_DecryptUpdate(ctx, plaintext, &len, ciphertext,
                          (int) ctlen) == 1) {
        total = len;
        if (EVP_DecryptFinal_ex(ctx, plaintext + total, &len) == 1 &&
            (u_int) (total + len) == ctlen) {
            *ptlen = ctlen;
            return 0;
        }
    }
    sc_privext_log_openssl_errors();
    return -1;
}

int
sc_privext_crypt(int encrypt, const oid *privtype, size_t privtypelen,
                 const u_char *key, u_int keylen,
                 const u_char *iv, u_int ivlen,
                 const u_char *in, u_int inlen, u_char *out, size_t *outlen)
{
    const netsnmp_priv_alg_info *pai;
    EVP_CIPHER_CTX *ctx;
    u_char          my_iv[128];
    int             rc;

    DEBUGTRACE;

    /* A zero key or IV length is caught here only when encrypting; for decryption, sc_privext_alg
       still requires both to reach the table's lengths. Requiring inlen no larger than *outlen
       does not cover 3DES padding, which is checked again in sc_privext_3des_encrypt. */
    if (!privtype || !key || !iv || !in || !out || !outlen
        || (encrypt && (keylen == 0 || ivlen == 0))
        || inlen == 0 || *outlen == 0 || inlen > *outlen
        || privtypelen != USM_PRIVEXT_OID_LEN) {
        DEBUGMSGTL((encrypt ? "scapi:encrypt" : "scapi:decrypt",
                    "bad arguments\n"));
        return SNMPERR_SC_GENERAL_FAILURE;
    }
    pai = sc_privext_alg(encrypt ? "encrypt" : "decrypt", privtype,
                         privtypelen, keylen, ivlen);
    if (pai == NULL)
        return SNMPERR_SC_GENERAL_FAILURE;

    /* only the cipher's own IV octets are taken from iv */
    memset(my_iv, 0, sizeof(my_iv));
    /* Only the cipher's iv_length octets are copied; the rest of my_iv stays zero, and every exit
       clears it. */
    memcpy(my_iv, iv, pai->iv_length);

    ctx = EVP_CIPHER_CTX_new();
    if (ctx == NULL) {
        if (pai->type == USM_CREATE_USER_PRIV_3DES)
            sc_privext_log_openssl_errors();
        memset(my_iv, 0, sizeof(my_iv));
        return SNMPERR_SC_GENERAL_FAILURE;
    }
    /* AES types share the CFB routine with their own cipher, while 3DES has separate encrypt and
       decrypt routines because of its padding. */
    if (pai->type != USM_CREATE_USER_PRIV_3DES)
        rc = sc_privext_aes_crypt(ctx, sc_privext_cipher(pai->type), encrypt,
                                  key, my_iv, in, inlen, out, outlen);
    else if (encrypt)
        rc = sc_privext_3des_encrypt(ctx, key, my_iv, in, inlen, out,
                                     outlen);
    else
        rc = sc_privext_3des_decrypt(ctx, key, my_iv, in, inlen, out,
                                     outlen);
    /* The context is freed and the IV copy cleared before rc is examined, so both happen whether
       the cipher succeeded or not. */
    EVP_CIPHER_CTX_free(ctx);
    memset(my_iv, 0, sizeof(my_iv));
    if (rc != 0) {
        DEBUGMSGTL((encrypt ? "scapi:encrypt" : "scapi:decrypt",
                    "%s failed\n", pai->name));
        return SNMPERR_SC_GENERAL_FAILURE;
    }
    return SNMPERR_SUCCESS;
}
