/* The link library Linkwell: the PC side's TCP client of the firmware's atom
 * server. One connection per process, a reader thread that turns the byte
 * stream into atoms, a socket monitor that closes a link whose receive hangs,
 * and a receive buffer of at most 50 atoms from which one consumer takes them.
 *
 * An atom is ulLen 32-bit words (word 0 ulLen, word 1 ulType, 25 header words
 * then the payload), in host order on both sides of these calls and in network
 * order on the wire. Packed spectra (data formats 10 and 11) are widened to
 * formats 0 and 1 before the caller sees them.
 *
 * The seven exports carry the plain C names of the Windows library's
 * decorated exports:
 *   _openInstrument@4   openInstrument
 *   _sendAtomsToFW@4    sendAtomsToFW
 *   _getDataAtom@4      getDataAtom
 *   _freeDataAtom@4     freeDataAtom
 *   _closeInstrument@0  closeInstrument
 *   _isbufferfull@0     isbufferfull
 *   _getDllVersion@12   getDllVersion
 *
 * Calling order: openInstrument, then sendAtomsToFW from any thread and a
 * getDataAtom / freeDataAtom loop on one consumer thread, then
 * closeInstrument. Settings (port, source address, receive time-out) come from
 * the environment at each open; see linkwellSettings.h. */
#ifndef LINKWELL_H
#define LINKWELL_H

#include <stdint.h>

#if defined(LINKWELL_BUILDING)
#define LINKWELL_API __attribute__((visibility("default")))
#else
#define LINKWELL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Connects to port LINKWELL_PORT (6001) of the dotted IPv4 address (no name
 * lookup). "none" or "NONE" means no connection. Closes a link opened before
 * first. 1: connected (or still connected); 0: no connection. A failure to
 * connect prints one line on standard output (not again while the attempts
 * that follow fail with the same line). */
LINKWELL_API int32_t openInstrument(const char* address);

/* Sends a copy of the whole atom (ulLen words, 25 to 2,296,940) in network
 * order; the caller keeps its atom. Sends of several threads never interleave.
 * 1: every byte was handed to the socket; 0: no link, a bad length, no memory
 * for the copy, or the send failed (the link is then closed). */
LINKWELL_API int32_t sendAtomsToFW(const uint32_t* atom);

/* Waits at most 1000 ms, then stores the oldest received atom in *atom, or a
 * null pointer when none is buffered. The atom is the caller's until it gives
 * it back with freeDataAtom. 1; 0 (at once, with a null atom) while the link
 * opened last is lost: the firmware closed or reset the connection (or a send
 * found it broken), until the next open or close; 0 also for a null
 * out-pointer. A link the library closed itself (a refused length, the
 * receive time-out) gives 1 and null atoms, as a silent one does. */
LINKWELL_API int32_t getDataAtom(uint32_t** atom);

/* Releases *atom (when not null) and sets it to null. Always 1. */
LINKWELL_API int32_t freeDataAtom(uint32_t** atom);

/* Closes the link when it is open (shuts the socket down, ends the reader and
 * the monitor, frees the buffered atoms, then pauses 1000 ms). Always 1. */
LINKWELL_API int32_t closeInstrument(void);

/* 1 when the most recent arrival made the buffer drop its oldest atoms. */
LINKWELL_API int32_t isbufferfull(void);

/* Copies "Sarnwick version 0.50", cut to maxLength characters, with its NUL
 * into version (which holds maxLength + 1 characters). 1; 0 for a null buffer
 * or a negative maximum. The middle argument is not used. */
LINKWELL_API int32_t getDllVersion(char* version, int32_t unused, int32_t maxLength);

#ifdef __cplusplus
}
#endif

#endif /* LINKWELL_H */
