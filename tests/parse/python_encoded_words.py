#!/usr/bin/python3
"""Reads every file of a folder with Python's email package and prints, one JSON object a line,
the header texts the encoded-word test compares: the subject, the display names of From, To and
Cc, and the file names of the attachment parts.

    python_encoded_words.py FOLDER

Each text is decoded by the email package's RFC 2047 reading of unstructured text (that of
email.policy.default, which drops the white space between adjacent encoded words as RFC 2047
section 6.2 asks). The names are taken out of their headers first by the classic parsers
(email.utils.getaddresses, Message.get_filename): policy.default's own address parser keeps a
space between adjacent encoded words of a display name, against that same section.
"""

import email
import email.policy
import email.utils
import json
import os
import sys


def decode(text):
    if text is None:
        return None
    # Folding is undone as the email package unfolds header values: the line breaks go, the
    # white space after them stays.
    text = text.replace("\r", "").replace("\n", "")
    return str(email.policy.default.header_factory("subject", text)).strip()


def names(msg, header):
    return [decode(name) for name, addr in email.utils.getaddresses(msg.get_all(header, [])) if addr]


def describe(path):
    with open(path, "rb") as f:
        msg = email.message_from_binary_file(f, policy=email.policy.compat32)
    files = []
    for part in msg.walk():
        if part.is_multipart():
            continue
        name = part.get_filename()
        if name is not None:
            files.append(decode(name))
    return {
        "file": os.path.basename(path),
        "subject": decode(msg.get("Subject", "")),
        "from": names(msg, "From"),
        "to": names(msg, "To"),
        "cc": names(msg, "Cc"),
        "attachments": files,
    }


def main():
    folder = sys.argv[1]
    for name in sorted(os.listdir(folder)):
        text = json.dumps(describe(os.path.join(folder, name)), ensure_ascii=False)
        # Bytes that are no text in their charset come back as surrogate escapes; they are
        # printed as the bytes they were, with U+FFFD where those are not UTF-8.
        print(text.encode("utf-8", "surrogateescape").decode("utf-8", "replace"))


if __name__ == "__main__":
    main()
