#!/usr/bin/python3
"""Writes a Maildir of varied, realistic mail for the benchmarks and the parser tests.

    make_maildir.py OUTPUT_DIR --count N [--seed S] [--broken-share F] [--attach-scale F]

The same count and seed always give the same files, byte for byte. About 15 KB a message on
average (20,000 messages are about 300 MB): conversations of up to a dozen messages with
Message-ID, In-Reply-To and References chains (replies also precede their parents in the file
order), plain, HTML-only and multipart/alternative bodies in many charsets and both transfer
encodings, RFC 2047 subjects and names, attachments with RFC 2231 and RFC 2047 file names,
inline images referred to by cid:, forwarded messages, address groups, and a share of broken
mail (no Message-ID, unknown charset labels, raw 8-bit headers, cut-off multiparts, repeated
headers).

Every message carries "X-Corpus-Kind: clean" or "X-Corpus-Kind: broken"; tests that compare
parsers field by field compare the clean ones. Files go to cur/ with Maildir flags; new/ and
tmp/ are created empty. Only the Python standard library is used.
"""

import argparse
import base64
import os
import quopri
import random
import sys

CHARSETS = [
    # (MIME label, Python codec, sample text in that script)
    ("utf-8", "utf-8", "Grüße aus Köln — naïve café, 日本語, Ελληνικά, русский 😀"),
    ("iso-8859-1", "latin-1", "Bonjour à tous, voilà le résumé du déjeuner façon Noël"),
    ("iso-8859-15", "iso8859-15", "Prix: 30 € pour l'œuvre complète, señor"),
    ("windows-1252", "cp1252", "“Smart quotes” — and an en dash – for the café’s menu"),
    ("iso-8859-2", "iso8859-2", "Zażółć gęślą jaźń, Příliš žluťoučký kůň"),
    ("windows-1250", "cp1250", "Dobrý den, posílám přílohu a těším se"),
    ("iso-8859-5", "iso8859-5", "Здравствуйте, отправляю отчёт за квартал"),
    ("koi8-r", "koi8-r", "Привет, мир! Встреча переносится на пятницу"),
    ("windows-1251", "cp1251", "Добрый день, коллеги, смотрите вложение"),
    ("iso-8859-7", "iso8859-7", "Καλημέρα σας, η συνάντηση είναι αύριο"),
    ("iso-8859-9", "iso8859-9", "Günaydın, toplantı yarın saat üçte şirkette"),
    ("shift_jis", "shift_jis", "お世話になっております。資料を添付します。"),
    ("euc-jp", "euc_jp", "明日の会議の件でご連絡いたします。"),
    ("iso-2022-jp", "iso2022_jp", "こんにちは、来週の予定を確認させてください。"),
    ("gb2312", "gb2312", "您好，附件是本月的销售报告，请查收。"),
    ("gbk", "gbk", "会议纪要已经整理好了，请大家审阅。"),
    ("big5", "big5", "各位同仁好，明天下午開會，請準時出席。"),
    ("euc-kr", "euc_kr", "안녕하세요, 회의 자료를 첨부합니다."),
    ("us-ascii", "ascii", "Hello team, please find the numbers below."),
]

FIRST = ["Ann", "Bob", "Chloé", "Dmitri", "Eva", "François", "Grace", "Hiro", "Ingrid", "José",
         "Kateřina", "Li", "Mónica", "Nikolai", "Olivia", "Paweł", "Quentin", "Rūta", "Søren",
         "Tomás", "Ülkü", "Vera", "Wei", "Xavier", "Yuki", "Zoë"]
LAST = ["Smith", "Müller", "García", "Nováková", "Kowalski", "Dubois", "Sato", "Ivanov",
        "O'Brien", "van der Berg", "Løvaas", "Zhang", "Öztürk", "Papadopoulos", "Doe, Jr."]
DOMAINS = ["example.org", "example.com", "example.net", "mail.example.de", "corp.example.jp",
           "lists.example.org", "shop.example"]
WORDS = ("the of and to in is that for it as was with be by on not he this are or his from at "
         "which but have an they you were her all she there would their we him been has when who "
         "will more no if out so said what up its about into than them can only other new some "
         "could time these two may then do first any my now such like our over man me even most "
         "made after also did many before must through back years where much your way well down "
         "should because each just those people how too little state good very make world still "
         "meeting report budget draft review invoice schedule release quarter numbers project").split()
SUBJECTS = ["Quarterly numbers", "Lunch on Friday?", "Draft for review", "Invoice {n}",
            "Your order #{n} has shipped", "Meeting notes", "Re: holiday plans", "Build {n} failed",
            "Welcome to the list", "Photos from the trip", "Contract renewal", "Weekly digest {n}"]
ATTACH_TYPES = [
    ("application/pdf", "pdf"), ("image/png", "png"), ("image/jpeg", "jpg"),
    ("application/zip", "zip"), ("text/csv", "csv"), ("application/msword", "doc"),
    ("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "xlsx"),
    ("text/calendar", "ics"), ("application/octet-stream", "bin"),
]
FILE_STEMS = ["report", "Übersicht", "résumé", "invoice", "写真", "презентация", "plan final",
              "scan", "notes", "Żółw", "budget 2024", "photo"]


class Gen:
    def __init__(self, seed, broken_share, attach_scale):
        self.r = random.Random(seed)
        self.broken_share = broken_share
        self.attach_scale = attach_scale
        self.boundary_n = 0

    # ---- small pieces ----
    def words(self, n):
        return " ".join(self.r.choice(WORDS) for _ in range(n))

    def paragraph(self):
        s = self.words(self.r.randint(20, 90))
        return s[0].upper() + s[1:] + "."

    def person(self):
        name = f"{self.r.choice(FIRST)} {self.r.choice(LAST)}"
        local = "".join(c for c in name.lower() if c.isascii() and c.isalnum())[:12] or "user"
        return name, f"{local}{self.r.randint(1, 99)}@{self.r.choice(DOMAINS)}"

    def boundary(self):
        self.boundary_n += 1
        return f"----=_Part_{self.boundary_n}_{self.r.getrandbits(40):010x}"

    def encoded_word(self, text, charset=None):
        label, codec = charset or ("utf-8", "utf-8")
        data = text.encode(codec)
        if self.r.random() < 0.5:
            return f"=?{label}?B?{base64.b64encode(data).decode()}?="
        q = "".join(chr(b) if (48 <= b <= 57 or 65 <= b <= 90 or 97 <= b <= 122) else
                    ("_" if b == 32 else f"={b:02X}") for b in data)
        return f"=?{label}?Q?{q}?="

    def phrase(self, name):
        """A display name as it goes into an address header."""
        if not name.isascii():
            return self.encoded_word(name)
        if any(c in name for c in ",.'\"()<>@;:"):
            return '"' + name.replace("\\", "\\\\").replace('"', '\\"') + '"'
        return name

    def address(self, name, email):
        return f"{self.phrase(name)} <{email}>" if name else (email if self.r.random() < 0.5 else f"<{email}>")

    def subject(self, charset):
        s = self.r.choice(SUBJECTS).format(n=self.r.randint(100, 99999))
        roll = self.r.random()
        if roll < 0.35:
            label, codec, sample = charset
            try:
                sample.encode(codec)
                return f"{s} {self.encoded_word(sample[:24], (label, codec))}" if label != "us-ascii" else s
            except UnicodeEncodeError:
                return s
        if roll < 0.5:
            return self.encoded_word(s + " ✓ " + self.r.choice(FIRST))
        return s

    def date(self, t):
        zone = self.r.choice([0, 60, 120, -300, -420, 330, 540, 600, -180])
        lt = t + zone * 60
        days = ["Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"]
        months = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]
        import time
        tm = time.gmtime(lt)
        sign = "+" if zone >= 0 else "-"
        z = abs(zone)
        return (f"{days[(lt // 86400) % 7]}, {tm.tm_mday} {months[tm.tm_mon - 1]} {tm.tm_year} "
                f"{tm.tm_hour:02d}:{tm.tm_min:02d}:{tm.tm_sec:02d} {sign}{z // 60:02d}{z % 60:02d}")

    # ---- bodies ----
    def text_body(self, charset):
        label, codec, sample = charset
        paras = [self.paragraph() for _ in range(self.r.randint(1, 6))]
        if label != "us-ascii":
            paras.insert(self.r.randint(0, len(paras)), sample)
        if self.r.random() < 0.4:
            paras.append("On Monday someone wrote:\n> " + self.words(15) + "\n> " + self.words(12))
        if self.r.random() < 0.3:
            paras.append("-- \n" + self.r.choice(FIRST) + "\nSent from my phone")
        return "\n\n".join(paras) + "\n"

    def html_body(self, text, designed, cids=()):
        parts = []
        if designed:
            parts.append('<table width="600" bgcolor="#f4f4f4" cellpadding="0"><tr>')
            for _ in range(self.r.randint(2, 6)):
                parts.append(f'<td style="color:#1a73e8;padding:8px">{self.words(8)}</td>')
            parts.append("</tr></table>")
        for p in text.split("\n\n"):
            esc = p.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace("\n", "<br>\n")
            parts.append(f"<p>{esc}</p>")
        for cid in cids:
            parts.append(f'<img src="cid:{cid}" alt="image">')
        if designed:
            # Newsletter padding: long style blocks and repeated rows, as such mail really is.
            rows = "".join(f'<tr><td class="c{i}" style="font-family:Arial;color:#555555">{self.words(12)}</td></tr>\n'
                           for i in range(self.r.randint(10, 60)))
            parts.append(f'<table role="presentation">{rows}</table>')
        head = "<style>p{margin:0 0 1em}.x{color:#333}</style>" if self.r.random() < 0.5 else ""
        return f"<!DOCTYPE html><html><head><meta charset=\"utf-8\">{head}</head><body>{''.join(parts)}</body></html>\n"

    def encode_text(self, text, charset, subtype="plain", force_cte=None):
        label, codec, _ = charset
        data = text.encode(codec, errors="replace")
        cte = force_cte or ("7bit" if label in ("us-ascii", "iso-2022-jp") else
                            self.r.choice(["quoted-printable", "base64", "8bit"]))
        if cte == "quoted-printable":
            body = quopri.encodestring(data).decode("ascii")
        elif cte == "base64":
            body = base64.encodebytes(data).decode("ascii")
        else:
            body = data.decode("latin-1")  # the bytes as they are; written back as latin-1
        headers = f"Content-Type: text/{subtype}; charset=\"{label}\"\nContent-Transfer-Encoding: {cte}\n"
        return headers, body

    def leaf(self, headers, body):
        return headers + "\n" + body

    def filename_param(self, name):
        if name.isascii():
            return f'; filename="{name}"', f'; name="{name}"'
        roll = self.r.random()
        if roll < 0.5:  # RFC 2231
            from urllib.parse import quote
            return f"; filename*=UTF-8''{quote(name.encode('utf-8'))}", f"; name*=UTF-8''{quote(name.encode('utf-8'))}"
        enc = self.encoded_word(name)  # RFC 2047 in a parameter: wrong, and everywhere
        return f'; filename="{enc}"', f'; name="{enc}"'

    def attachment(self):
        mime, ext = self.r.choice(ATTACH_TYPES)
        stem = self.r.choice(FILE_STEMS)
        name = f"{stem}.{ext}"
        size = int(self.r.choice([300, 1200, 5000, 12000, 24000, 50000]) * self.attach_scale * self.r.uniform(0.5, 1.5))
        size = max(size, 16)
        if mime.startswith("text/"):
            data = "\n".join(",".join(self.words(1) for _ in range(5)) for _ in range(size // 30)).encode()
        else:
            data = self.r.getrandbits(size * 8).to_bytes(size, "little")
        fn, nm = self.filename_param(name)
        headers = (f"Content-Type: {mime}{nm}\nContent-Disposition: attachment{fn}\n"
                   f"Content-Transfer-Encoding: base64\n")
        return self.leaf(headers, base64.encodebytes(data).decode("ascii"))

    def inline_image(self, cid):
        size = int(self.r.choice([800, 4000, 15000]) * self.attach_scale) + 16
        data = b"\x89PNG\r\n\x1a\n" + self.r.getrandbits(size * 8).to_bytes(size, "little")
        headers = (f"Content-Type: image/png; name=\"img-{cid[:6]}.png\"\nContent-ID: <{cid}>\n"
                   f"Content-Disposition: inline; filename=\"img-{cid[:6]}.png\"\nContent-Transfer-Encoding: base64\n")
        return self.leaf(headers, base64.encodebytes(data).decode("ascii"))

    def multipart(self, subtype, children, cut=False):
        b = self.boundary()
        out = f"Content-Type: multipart/{subtype}; boundary=\"{b}\"\n\nThis is a multi-part message in MIME format.\n"
        for c in children:
            out += f"--{b}\n{c}\n"
        if cut:
            return out[: max(len(out) * 2 // 3, 1)]
        return out + f"--{b}--\n"

    def body(self, charset, broken):
        """The MIME part of the message (its headers and content) and whether it is cut off."""
        kind = self.r.random()
        text = self.text_body(charset)
        if kind < 0.30:
            h, b = self.encode_text(text, charset)
            root = self.leaf(h, b)
        elif kind < 0.40:
            h, b = self.encode_text(self.html_body(text, designed=self.r.random() < 0.5), charset, "html")
            root = self.leaf(h, b)
        else:
            th, tb = self.encode_text(text, charset)
            designed = self.r.random() < 0.35
            cids = []
            if self.r.random() < 0.15:
                cids = [f"{self.r.getrandbits(48):012x}@corpus" for _ in range(self.r.randint(1, 3))]
            hh, hb = self.encode_text(self.html_body(text, designed, cids), charset, "html")
            alt = self.multipart("alternative", [self.leaf(th, tb), self.leaf(hh, hb)])
            root = alt
            if cids:
                root = self.multipart("related", [alt] + [self.inline_image(c) for c in cids])
        attach = self.r.random()
        children = []
        if attach < 0.30:
            children = [self.attachment() for _ in range(self.r.choice([1, 1, 1, 2, 3]))]
        elif attach < 0.34:
            inner_from = self.address(*self.person())
            inner = (f"From: {inner_from}\nSubject: {self.subject(charset)}\nDate: {self.date(1_600_000_000)}\n"
                     f"Message-ID: <fwd-{self.r.getrandbits(40):x}@corpus>\n"
                     f"Content-Type: text/plain; charset=utf-8\n\n{self.paragraph()}\n")
            name = '; name="forwarded.eml"' if self.r.random() < 0.5 else ""
            children = [f"Content-Type: message/rfc822{name}\n\n{inner}"]
        cut = broken and self.r.random() < 0.3
        if children:
            return self.multipart("mixed", [root] + children, cut=cut)
        return root

    # ---- whole messages ----
    def message(self, n, msg_id, parent_ids, t):
        broken = self.r.random() < self.broken_share
        charset = self.r.choice(CHARSETS)
        from_name, from_email = self.person()
        lines = []
        lines.append(f"Return-Path: <{from_email}>")
        lines.append(f"Received: from mx{n % 7}.example.net (mx.example.net [192.0.2.{n % 250 + 1}])\n"
                     f"\tby mail.example.org with ESMTPS id {self.r.getrandbits(32):08x}; {self.date(t)}")
        lines.append(f"From: {self.address(from_name if self.r.random() < 0.85 else '', from_email)}")
        tos = [self.person() for _ in range(self.r.choice([1, 1, 1, 2, 3, 5]))]
        if self.r.random() < 0.05:
            lines.append("To: undisclosed-recipients:;")
        elif self.r.random() < 0.05:
            lines.append("To: Project team: " + ", ".join(self.address(*p) for p in tos) + ";")
        else:
            lines.append("To: " + ",\n ".join(self.address(*p) for p in tos))
        if self.r.random() < 0.3:
            lines.append("Cc: " + ", ".join(self.address(*self.person()) for _ in range(self.r.randint(1, 3))))
        subject = self.subject(charset)
        if parent_ids:
            subject = "Re: " + subject
        lines.append(f"Subject: {subject}")
        lines.append(f"Date: {self.date(t)}")
        if broken and self.r.random() < 0.25:
            pass  # no Message-ID at all
        else:
            lines.append(f"Message-ID: <{msg_id}>")
        if parent_ids:
            lines.append(f"In-Reply-To: <{parent_ids[-1]}>")
            lines.append("References: " + "\n ".join(f"<{p}>" for p in parent_ids[-10:]))
        lines.append("MIME-Version: 1.0")
        if self.r.random() < 0.3:
            lines.append(f"X-Mailer: Corpus Mailer {self.r.randint(1, 9)}.{self.r.randint(0, 9)}")
        if broken:
            roll = self.r.random()
            if roll < 0.3:
                lines.append("Subject: a second subject line")
            elif roll < 0.6:
                lines.append("X-Note: caf\xe9 cr\xe8me raw latin-1")
                lines[2] = f"From: J\xf6rg {self.r.choice(LAST)} <{from_email}>"
        lines.append(f"X-Corpus-Kind: {'broken' if broken else 'clean'}")
        body = self.body(charset, broken)
        if broken and self.r.random() < 0.3:
            body = body.replace(f'charset="{charset[0]}"', 'charset="x-unknown-8bit"', 1)
        text = "\n".join(lines) + "\n" + body
        return text.replace("\n", "\r\n").encode("latin-1", errors="replace")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("output", help="Maildir folder to write (created; cur/, new/, tmp/)")
    ap.add_argument("--count", type=int, required=True, help="number of messages")
    ap.add_argument("--seed", type=int, default=1, help="random seed (default 1)")
    ap.add_argument("--broken-share", type=float, default=0.08, help="share of broken messages (default 0.08)")
    ap.add_argument("--attach-scale", type=float, default=1.0, help="factor on attachment sizes (default 1)")
    args = ap.parse_args()

    g = Gen(args.seed, args.broken_share, args.attach_scale)
    for sub in ("cur", "new", "tmp"):
        os.makedirs(os.path.join(args.output, sub), exist_ok=True)
    cur = os.path.join(args.output, "cur")
    t = 1_650_000_000
    written = 0
    total = 0
    thread_n = 0
    while written < args.count:
        thread_n += 1
        size = min(args.count - written, g.r.choice([1, 1, 1, 2, 2, 3, 4, 6, 12]))
        ids = [f"{thread_n}.{k}.{g.r.getrandbits(32):08x}@corpus.example.org" for k in range(size)]
        order = list(range(size))
        if size > 2 and g.r.random() < 0.25:
            g.r.shuffle(order)  # replies that arrive before their parents
        for k in order:
            t += g.r.randint(30, 4000)
            data = g.message(written, ids[k], ids[:k], t)
            flags = g.r.choice(["S", "S", "RS", "", "FS"])
            name = f"{t}.M{written}P{args.seed}.corpus:2,{flags}"
            with open(os.path.join(cur, name), "wb") as f:
                f.write(data)
            written += 1
            total += len(data)
    print(f"{written} messages, {total / 1e6:.1f} MB in {args.output}", file=sys.stderr)


if __name__ == "__main__":
    main()
