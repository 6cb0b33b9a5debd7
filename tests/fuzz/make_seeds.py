#!/usr/bin/env python3
"""Writes the fuzz targets' seed inputs into corpus/: Ogg pages with true
checksums in the arrangements the walk's rules tell apart. The first byte of
each seed picks how the input is held (see fuzz_input.h)."""
import bz2
import io
import lzma
import os
import struct
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def crc_table():
    table = []
    for byte in range(256):
        value = byte << 24
        for _ in range(8):
            value = ((value << 1) ^ (0x04C11DB7 if value & 0x80000000 else 0)) & 0xFFFFFFFF
        table.append(value)
    return table


TABLE = crc_table()


def page(flags, serial, body, granule=0, sequence=0):
    lacing = [255] * (len(body) // 255) + [len(body) % 255]
    header = b"OggS" + bytes([0, flags]) + struct.pack("<qIII", granule, serial, sequence, 0) + bytes([len(lacing)])
    data = bytearray(header + bytes(lacing) + body)
    crc = 0
    for byte in data:
        crc = ((crc << 8) & 0xFFFFFFFF) ^ TABLE[(crc >> 24) ^ byte]
    data[22:26] = struct.pack("<I", crc)
    return bytes(data)


def stream(serial, pages, size=60):
    return b"".join(page((2 if i == 0 else 0) | (4 if i == pages - 1 else 0), serial, bytes([serial & 0xFF]) * size,
                         granule=i * 100, sequence=i) for i in range(pages))


def multiplexed(serials, pages):
    out = [page(2, s, b"head") for s in serials]
    for i in range(pages):
        out += [page(4 if i == pages - 1 else 0, s, bytes([s]) * 40, granule=i) for s in serials]
    return b"".join(out)


def flipped(data, offset):
    data = bytearray(data)
    data[offset] ^= 0x10
    return bytes(data)


def ogg_file(serial, bodies, zeros=(0, 0), fill=None):
    """A file of one logical stream, a page per body, the bodies' bytes varied
    (by fill, where given, else by the serial) but for zeros over the file's
    bytes [zeros[0], zeros[1])."""
    out = b""
    for i, size in enumerate(bodies):
        body = bytearray(((serial if fill is None else fill) + i * 31 + j * 7) & 0xFF for j in range(size))
        body_start = len(out) + 27 + size // 255 + 1
        for at in range(max(zeros[0], body_start), min(zeros[1], body_start + size)):
            body[at - body_start] = 0
        out += page((2 if i == 0 else 0) | (4 if i == len(bodies) - 1 else 0), serial, bytes(body),
                    granule=i * 100, sequence=i)
    return out


def clusters(data, places, count, size=512):
    """An image of count clusters: data's clusters stored at places, in order, junk elsewhere."""
    filler = (b"filler without the pattern " * (count * size // 27 + 1))[:count * size]
    image = bytearray(filler)
    for i, place in enumerate(places):
        piece = data[i * size:(i + 1) * size]
        image[place * size:place * size + len(piece)] = piece
    return bytes(image)


def interleaved(files, count, size=512):
    """An image of count clusters: each file's clusters stored at its places, junk elsewhere."""
    image = bytearray(clusters(b"", [], count, size))
    for data, places in files:
        for i, place in enumerate(places):
            piece = data[i * size:(i + 1) * size]
            image[place * size:place * size + len(piece)] = piece
    return bytes(image)


def without(data, start, end):
    return data[:start] + data[end:]


junk = b"junk without the pattern; Ogg, ogg, gS. " * 3
three = stream(1, 3)
seeds = {
    "three-pages": (0xF0, three),
    "two-files-joined": (0x50, stream(1, 2) + stream(2, 3)),
    "multiplexed": (0x90, junk + multiplexed([7, 8, 9], 3) + junk),
    "cut-then-slack-then-file": (0xC0, stream(3, 4)[:150] + bytes(64) + stream(4, 2)),
    "cut-then-next-file": (0x20, stream(3, 4)[:200] + stream(5, 2)),
    "stray-pattern-before-file": (0xA8, junk + b"OggS\x00\x02" + bytes(20) + bytes([3, 255, 255, 255]) + three),
    "damaged-body": (0x70, flipped(three, len(three) // 2)),
    "headless-piece": (0x60, stream(6, 4)[len(page(2, 6, bytes([6]) * 60)):] + stream(7, 1)),
    "cut-by-the-end": (0xE0, junk + three[:-10]),
    "tiny-read-windows": (0x03, junk + three + junk),
    "tiny-mapped-windows": (0x0B, junk + stream(2, 2)),
    # Files in 512-byte clusters out of order, as a file system stores them:
    # each cut mended another way. The first four fit a whole run's 1 KiB.
    "fragment-cut-page": (0x90, clusters(ogg_file(8, [30, 500, 60]), [1, 0], 2)),
    "fragment-boundary": (0x20, clusters(ogg_file(8, [30, 425, 60]), [1, 0], 2)),
    "fragment-cut-last-page": (0xC0, clusters(ogg_file(8, [30, 300, 300]), [1, 0], 2)),
    "fragment-cut-header": (0x50, clusters(ogg_file(8, [30, 415, 300, 60]), [1, 0], 2)),
    "fragment-zero-hole": (0x90, without(ogg_file(9, [30, 1500, 60], zeros=(512, 1024)), 512, 1024) + junk),
    "fragment-three": (0x20, clusters(ogg_file(9, [30, 1200, 60]), [3, 0, 2], 4)),
    # Files whose clusters several writers interleaved: a page over four
    # runs; pages each cut, no run starting with a page; two files of one
    # payload under other serials; a stale copy of a file's first cluster
    # right after it.
    "interleaved-page-over-runs": (0x40, clusters(ogg_file(8, [30, 1800, 60]), [0, 3, 5, 7], 9)),
    "interleaved-chain-of-cut-pages": (0x90, clusters(ogg_file(9, [30, 700, 700, 700, 60]), [0, 2, 4, 6, 8], 10)),
    "interleaved-same-payload": (0x20, interleaved([(ogg_file(10, [30, 900, 60], fill=3), [0, 2, 4]),
                                                     (ogg_file(11, [30, 900, 60], fill=3), [1, 3, 5])], 7)),
    "interleaved-stale-head": (0x50, interleaved([(ogg_file(12, [30, 900, 60]), [0, 2, 3]),
                                                   (ogg_file(12, [30, 900, 60])[:512], [1])], 5)),
}


def packets_alike(serial, count, last):
    """A file whose count data pages' packets all begin with the bits 0x10
    set and 0xE0 clear, then a page of last bytes and an end page."""
    bodies = [b"head" * 8] + [bytes([0x10 | (i & 0x0F)]) + bytes((i * 7 + j) & 0xFF for j in range(19))
                              for i in range(count)] + [bytes((j * 13) & 0xFF for j in range(last)), b"end" * 20]
    return b"".join(page((2 if i == 0 else 0) | (4 if i == len(bodies) - 1 else 0), serial, body,
                         granule=i * 100, sequence=i) for i, body in enumerate(bodies))


# A page whose middle lies in many runs, after pages whose packets teach
# what the stream's packets begin with: the halves of its middle meet.
alike = packets_alike(13, 22, 3000)
alike_clusters = (len(alike) + 511) // 512
seeds["interleaved-long-middle"] = (0x40, clusters(alike, [0, 1] + [2 + 2 * i for i in range(1, alike_clusters - 1)],
                                                   2 * alike_clusters + 1))


def zip_of(files, method):
    """A zip archive of (name, data) pairs, each compressed by method."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", compression=method) as archive:
        for name, data in files:
            archive.writestr(name, data)
    return out.getvalue()


def zstd_frame(data):
    """A Zstandard frame of one raw block: no compression, a true frame."""
    size = len(data)
    return b"\x28\xb5\x2f\xfd" + bytes([0x20, size]) + struct.pack("<I", size << 3 | 1)[:3] + data


def gzip_of(data):
    compressor = zlib.compressobj(6, zlib.DEFLATED, 31)
    return compressor.compress(data) + compressor.flush()


# Compressed data holding Ogg files, for unpack_fuzzer.
two = stream(11, 2) + stream(12, 3)
seeds.update({
    "zip-deflate": (0x20, junk + zip_of([("a.ogg", stream(11, 3)), ("b.ogg", stream(12, 2))], zipfile.ZIP_DEFLATED)),
    "zip-stored-and-bzip2": (0x60, zip_of([("a.ogg", stream(13, 2))], zipfile.ZIP_STORED)
                             + zip_of([("b.ogg", stream(14, 2))], zipfile.ZIP_BZIP2)),
    "zip-lzma": (0x20, zip_of([("a.ogg", stream(15, 2))], zipfile.ZIP_LZMA)),
    "zip-in-zip": (0x20, zip_of([("in.pk3", zip_of([("a.ogg", stream(16, 2))], zipfile.ZIP_DEFLATED))],
                                zipfile.ZIP_DEFLATED)),
    "gzip-then-file": (0x20, gzip_of(two) + stream(17, 2)),
    "zlib-in-junk": (0x90, junk + zlib.compress(two) + junk),
    "zlib-cut": (0x20, junk + zlib.compress(two)[:-40]),
    "xz": (0x20, lzma.compress(two)),
    "bzip2": (0x20, bz2.compress(two)),
    "zstd": (0x20, zstd_frame(stream(18, 2))),
})
for name, (pick, data) in seeds.items():
    with open(os.path.join(HERE, "corpus", name), "wb") as out:
        out.write(bytes([pick]) + data)
