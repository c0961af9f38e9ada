"""Writes a gzip-compressed tar archive from a JSON list of entries, so
that tests can make archives that no tar command would write (absolute
paths, ".." components, links that leave the folder).

Usage: make-archive.py OUT.tar.gz ENTRIES.json

Each entry is {"path": ..., "type": "file" | "dir" | "symlink" | "hardlink" |
"fifo" | "chardev", "content": ..., "target": ..., "mode": ...}; a "size"
instead of "content" makes a file of that many "x" bytes.
"""
import io
import json
import sys
import tarfile


def main():
    out, entries_file = sys.argv[1:]
    with open(entries_file) as f:
        entries = json.load(f)
    with tarfile.open(out, "w:gz", format=tarfile.PAX_FORMAT) as archive:
        for entry in entries:
            info = tarfile.TarInfo(entry["path"])
            info.mode = int(entry.get("mode", "644"), 8)
            kind = entry.get("type", "file")
            data = None
            if kind == "file":
                data = ("x" * entry["size"]).encode() if "size" in entry else entry.get("content", "").encode()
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


main()
