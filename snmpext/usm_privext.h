/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * usm_privext.h
 *
 * Privacy protocols added to the user-based security model: 3DES-EDE
 * (CBC with three keys, usm3DESEDEPrivProtocol), AES-192 and AES-256
 * (CFB-128, usmAES192PrivProtocol, usmAES256PrivProtocol), and AES-192
 * and AES-256 once more with the other key extension found in the field
 * (usmAES192BPrivProtocol, usmAES256BPrivProtocol).  Their identifiers
 * are declared in transform_oids.h and their key and IV sizes are rows of
 * the privacy table in scapi.c.
 *
 * Keys: a privacy key made from a master key is localised, then extended
 * to the protocol's key length.  3DES-EDE, AES-192 and AES-256 turn the
 * key made so far into a new master key (password-to-key), localise that
 * and append it.  AES-192B and AES-256B append the digest of the key made
 * so far (Kul || H(Kul)), with the hash of the user's authentication
 * protocol.
 *
 * Ciphers: 3DES-EDE pads to a multiple of 32 octets; its pre-IV is the
 * last 8 of its 32 key octets.  AES of every size runs without padding.
 */
#ifndef USM_PRIVEXT_H
#define USM_PRIVEXT_H

#ifdef __cplusplus
extern          "C" {
#endif

#define USM_PRIVEXT_OID_LEN         10
#define USM_PRIVEXT_3DES_KEY_LEN    32  /* three DES keys and the pre-IV */
#define USM_PRIVEXT_3DES_IV_LEN     8
#define USM_PRIVEXT_3DES_PAD_SIZE   32  /* octets, not the cipher's 8 */
#define USM_PRIVEXT_3DES_PREIV      24  /* key offset of the 3DES pre-IV */
#define USM_PRIVEXT_DES_PREIV       8   /* key offset of the DES pre-IV */
#define USM_PRIVEXT_PREIV_LEN       8

    /*
     * The key length a localised privacy key is extended to: the
     * protocol's key length for DES, AES and the added protocols, 0 for
     * any other identifier.  DES and AES-128 keys are never shorter.
     */
    size_t          usm_privext_key_target(const oid *privProtocol,
                                           size_t privProtocolLen);

    /*
     * Extends the privacy key of a new user record, just localised from
     * the session's privacy master key with engineID (in wire form), to
     * usm_privext_key_target().  user->privKey is a buffer of keyBufSize
     * octets holding user->privKeyLen octets of key; on return
     * user->privKeyLen holds the new length.  SNMPERR_SUCCESS (also when
     * the key is long enough already) or SNMPERR_GENERR; on failure the
     * buffer is zeroed.
     */
    int             usm_privext_extend_priv_key(const netsnmp_session *session,
                                                struct usmUser *user,
                                                const u_char *engineID,
                                                size_t engineIDLen,
                                                size_t keyBufSize);

    /*
     * The plaintext length the encrypted scoped PDU takes on the wire:
     * for 3DES-EDE at authPriv the length padded to its 32-octet blocks,
     * else scopedPduLen (the encoder's own rounding applies).
     */
    size_t          usm_privext_plaintext_room(int secLevel,
                                               const oid *privProtocol,
                                               size_t privProtocolLen,
                                               size_t scopedPduLen);

    /*
     * The pre-IV of a DES or 3DES-EDE privacy key, or NULL when the key
     * is too short to hold it (or the type is neither).
     */
    const u_char   *usm_privext_des_preiv(int priv_type, const u_char *key,
                                          size_t keyLen);

    /*
     * The privacy protocol a defPrivType name stands for (DES, 3DES,
     * AES128 or AES, AES192, AES256; any case), or NULL.
     */
    const oid      *usm_privext_lookup_privtype(const char *name,
                                                size_t *len);

    /*
     * Whether sc_privext_crypt serves a privacy protocol: the added
     * ones.
     */
    int             sc_privext_handles(const oid *privtype,
                                       size_t privtypelen);

    /*
     * sc_encrypt (encrypt 1) and sc_decrypt (encrypt 0) for the added
     * protocols: in (plaintext or ciphertext) goes through the protocol's
     * cipher into out, which has room for *outlen octets; *outlen is set
     * to the octets written.  SNMPERR_SUCCESS or SNMPERR_SC_GENERAL_FAILURE.
     */
    int             sc_privext_crypt(int encrypt,
                                     const oid *privtype, size_t privtypelen,
                                     const u_char *key, u_int keylen,
                                     const u_char *iv, u_int ivlen,
                                     const u_char *in, u_int inlen,
                                     u_char *out, size_t *outlen);

#ifdef __cplusplus
}
#endif
#endif                          /* USM_PRIVEXT_H */
