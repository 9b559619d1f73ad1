"""Reads one message file with Python's email package and prints what the tests compare."""
import json
import sys
from email import policy
from email.parser import BytesParser

with open(sys.argv[1], "rb") as f:
    msg = BytesParser(policy=policy.default).parse(f)


def addresses(name):
    header = msg[name]
    if header is None:
        return []
    return [f"{a.display_name}|{a.addr_spec}" for a in header.addresses]


def leaves(part, out):
    if part.is_multipart():
        out.append({"multipart": part.get_content_type()})
        for sub in part.iter_parts():
            leaves(sub, out)
        return out
    out.append({
        "type": part.get_content_type(),
        "filename": part.get_filename() or "",
        "cid": (part["Content-ID"] or "").strip().strip("<>"),
        "disposition": part.get_content_disposition() or "",
        "hex": (part.get_payload(decode=True) or b"").hex(),
    })
    return out


print(json.dumps({
    "subject": str(msg["subject"] or ""),
    "from": addresses("from"),
    "to": addresses("to"),
    "cc": addresses("cc"),
    "bcc": addresses("bcc"),
    "in_reply_to": str(msg["in-reply-to"] or ""),
    "references": str(msg["references"] or ""),
    "message_id": str(msg["message-id"] or ""),
    "header_names": list(msg.keys()),
    "leaves": leaves(msg, []),
}))
