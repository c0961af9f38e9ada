"""Writes a gzip-compressed tar archive from a JSON list of entries, so
that tests can make archives that no tar command would write (absolute
paths, ".." components, links that leave the folder).

Usage: make-archive.py OUT.tar.gz ENTRIES.json

Each entry is {"path": ..., "type": "file" | "dir" | "symlink" | "hardlink",
"content": ..., "target": ..., "mode": ...}.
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
                data = entry.get("content", "").encode()
                info.size = len(data)
            elif kind == "dir":
                info.type = tarfile.DIRTYPE
                info.mode = int(entry.get("mode", "755"), 8)
            elif kind == "symlink":
                info.type = tarfile.SYMTYPE
                info.linkname = entry["target"]
            elif kind == "hardlink":
                info.type = tarfile.LNKTYPE
                info.linkname = entry["target"]
            archive.addfile(info, io.BytesIO(data) if data is not None else None)


main()
