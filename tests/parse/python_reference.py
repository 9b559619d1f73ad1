#!/usr/bin/python3
"""Reads every file of a Maildir's cur/ with Python's email package and prints, one JSON object
a line, what the parser test compares: the decoded subject, the first From address, the To and
Cc addresses, and the file names of the attachments a reader lists.

    python_reference.py MAILDIR

Attachments here are the leaf parts (an attached message counts as one leaf) that carry a file
name, except images whose Content-ID an HTML part of the message refers to by "cid:", which the
reader shows in place.
"""

import email
import email.policy
import json
import os
import sys


def leaves(part):
    if part.get_content_maintype() == "multipart":
        for sub in part.iter_parts():
            yield from leaves(sub)
    else:
        yield part


def strip_brackets(s):
    s = s.strip()
    while s.startswith("<"):
        s = s[1:]
    while s.endswith(">"):
        s = s[:-1]
    return s.strip()


def addresses(msg, name):
    header = msg.get(name)
    if header is None:
        return []
    out = []
    for a in header.addresses:
        if a.addr_spec:
            out.append([a.display_name.strip(), a.addr_spec.strip()])
    return out


def describe(path):
    with open(path, "rb") as f:
        msg = email.message_from_binary_file(f, policy=email.policy.default)
    parts = list(leaves(msg))
    # "cid:" references are ASCII in any charset this corpus uses.
    html = "".join((p.get_payload(decode=True) or b"").decode("latin-1") for p in parts
                   if p.get_content_type() == "text/html" and p.get_filename() is None)
    names = []
    for p in parts:
        name = p.get_filename()
        if name is None:
            continue
        cid = p.get("Content-ID")
        if p.get_content_maintype() == "image" and cid and strip_brackets(str(cid)) and \
                ("cid:" + strip_brackets(str(cid))) in html:
            continue
        names.append(name)
    frm = addresses(msg, "From")
    return {
        "file": os.path.basename(path),
        "subject": str(msg.get("Subject", "")).strip(),
        "from": frm[0] if frm else ["", ""],
        "to": addresses(msg, "To"),
        "cc": addresses(msg, "Cc"),
        "attachments": names,
    }


def main():
    cur = os.path.join(sys.argv[1], "cur")
    for name in sorted(os.listdir(cur)):
        try:
            record = describe(os.path.join(cur, name))
        except Exception as e:  # a message Python cannot read is left out of the comparison
            record = {"file": name, "error": repr(e)}
        # Raw 8-bit header bytes come back from the email package as surrogate escapes; they
        # are printed as the bytes they were, with U+FFFD where those are not UTF-8.
        text = json.dumps(record, ensure_ascii=False)
        print(text.encode("utf-8", "surrogateescape").decode("utf-8", "replace"))


if __name__ == "__main__":
    main()
