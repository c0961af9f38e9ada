"""Checks that the argument is base64 of a minisign public-key file.

The file has two lines: an untrusted comment, then the key line, which is
base64 of the two bytes "Ed", an 8-byte key id and a 32-byte Ed25519 key.
"""
import base64
import binascii
import sys


def fail(message):
    sys.stderr.write(message + "\n")
    sys.exit(1)


def main():
    text = sys.argv[1]
    if len(text) != 152:
        fail(f"expected 152 characters of base64, got {len(text)}")
    try:
        decoded = base64.b64decode(text, validate=True).decode("utf-8")
    except (binascii.Error, UnicodeDecodeError) as error:
        fail(f"not base64 of UTF-8 text ({error})")
    lines = decoded.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    if len(lines) != 2 or not lines[0].startswith("untrusted comment:"):
        fail("expected an untrusted comment line and a key line")
    try:
        key = base64.b64decode(lines[1].strip(), validate=True)
    except binascii.Error as error:
        fail(f"the key line is not base64 ({error})")
    if len(key) != 42 or key[:2] != b"Ed":
        fail("the key line is not an Ed25519 minisign key")


main()
