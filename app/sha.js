// Digest functions of the acquisition program. The program computes the digests itself
// (Keccak-512 as first published and SHA-512, over the UTF-8 bytes, lower-case hex) and checks at
// start that this file is present beside it.
var QuarnelDigests = { SHA3: "keccak-512", SHA512: "sha-512" };
