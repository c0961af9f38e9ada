"""Writes a gzip-compressed tar archive from a JSON list of entries, so
that tests can make archives that no tar command would write (absolute
paths, ".." components, links that leave the folder), and damaged ones.

Usage: make-archive.py OUT.tar.gz ENTRIES.json [DAMAGE]

Each entry is {"path": ..., "type": "file" | "dir" | "symlink" | "hardlink" |
"fifo" | "chardev", "content": ..., "target": ..., "mode": ...}; a "size"
instead of "content" makes a file of that many "x" bytes, a "random" one a
file of that many bytes that do not compress (the same ones every time).

DAMAGE spoils the gzip data after the archive is written:
  flip      one byte in the middle of the deflate data changed so that the
            data still decodes, to other bytes: only the trailer's CRC-32
            shows it (needs an entry of "random" bytes)
  crc       the trailer's CRC-32 changed
  length    the trailer's length changed
  trailing  bytes that are no gzip member appended
  member    a second gzip member appended, holding the archive of one more
            entry, "top/extra"
"""
import io
import json
import random
import sys
import tarfile
import zlib


def write_entries(archive, entries):
    for entry in entries:
        info = tarfile.TarInfo(entry["path"])
        info.mode = int(entry.get("mode", "644"), 8)
        kind = entry.get("type", "file")
        data = None
        if kind == "file":
            if "size" in entry:
                data = b"x" * entry["size"]
            elif "random" in entry:
                data = random.Random(entry["random"]).randbytes(entry["random"])
            else:
                data = entry.get("content", "").encode()
            info.size = len(data)
        elif kind == "dir":
            info.type = tarfile.DIRTYPE
            info.mode = int(entry.get("mode", "755"), 8)
        elif kind == "symlink":
            info.type = tarfile.SYMTYPE
            info.linkname = entry["target"]
        elif kind == "fifo":
            info.type = tarfile.FIFOTYPE
        elif kind == "chardev":
            # /dev/null's numbers.
            info.type = tarfile.CHRTYPE
            info.devmajor, info.devminor = 1, 3
        elif kind == "hardlink":
            info.type = tarfile.LNKTYPE
            info.linkname = entry["target"]
        archive.addfile(info, io.BytesIO(data) if data is not None else None)


def archive_bytes(entries):
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w:gz", format=tarfile.PAX_FORMAT) as archive:
        write_entries(archive, entries)
    return out.getvalue()


def only_the_check_fails(data):
    try:
        zlib.decompressobj(16 + zlib.MAX_WBITS).decompress(data)
    except zlib.error as error:
        return "incorrect data check" in str(error)
    return False


def flip_inside(data):
    # Outwards from the middle, the first byte whose change leaves a stream
    # that decodes whole, so that nothing but the trailer tells.
    middle = len(data) // 2
    for distance in range(middle):
        for at in (middle + distance, middle - distance):
            changed = bytearray(data)
            changed[at] ^= 0x01
            if only_the_check_fails(bytes(changed)):
                return bytes(changed)
    raise SystemExit("no byte can be flipped without breaking the deflate data")


def damage(data, how):
    if how == "flip":
        return flip_inside(data)
    if how == "crc":
        return data[:-8] + bytes(b ^ 0xFF for b in data[-8:-4]) + data[-4:]
    if how == "length":
        return data[:-4] + (int.from_bytes(data[-4:], "little") + 1).to_bytes(4, "little")
    if how == "trailing":
        return data + b"trailing bytes"
    if how == "member":
        return data + archive_bytes([{"path": "top/extra", "content": "from the second member"}])
    raise SystemExit(f"unknown damage {how}")


def main():
    out, entries_file, *how = sys.argv[1:]
    with open(entries_file) as f:
        entries = json.load(f)
    data = archive_bytes(entries)
    if how:
        data = damage(data, how[0])
    with open(out, "wb") as f:
        f.write(data)


main()
