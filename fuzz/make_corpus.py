#!/usr/bin/env python3
"""Rebuilds the fuzz targets' seed corpora in fuzz/corpus/TARGET/.

  fuzz/make_corpus.py [--devserver build/default/tools/devserver/klmobile-devserver] [--only NAME...]

Service answers come from a devserver started here (demo seed, gradient photographs, a temporary data
folder) and fetched with curl. JPEG files are encoded with the libturbojpeg the project links, with EXIF
orientation segments added here; PNG files, property lists, raw bitmaps, string tables and forms are
written here the way the client and the usual encoders write them. Each target's folder is replaced whole. Files stay small: libFuzzer mutates small seeds
best and the smoke tests read every one of them.
"""

import argparse
import os
import plistlib
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
CORPUS = ROOT / "fuzz" / "corpus"

CLIENT_ID = "3c7a91e2-5d04-4b8f-9a26-e17f0c4b58d9"  # tools/devserver/Protocol.h
BOUNDARY = "Qx7TpLm2Vb9RkZw4Hs8JcYn3Fd6GaEu1Ko_iWrBt"  # KLMivlakPostBoundary
SEED_USER, SEED_PASSWORD = "demo@example.com", "demo1234"

# Paths the client reads (Classes/service), and the edge cases of the path syntax.
CLIENT_PATHS = [
    "results#status", "results/code/@contents", "results/description/@contents",
    "results/ticket/auth_ticket/@contents", "results/ticket/auth_ticket_nonce/@contents",
    "results/ticket/account_id/@contents", "results/ticket/schema_version/@contents",
    "results/account/personal_domain/@contents", "results/account/tos_version/@contents",
    "results/account/first_name/@contents", "results/version/@contents", "results/latest_version/@contents",
    "tos/version/@contents", "results/albums/@children", "results/albums#total_count",
    "results/albums#page_size", "results/albums#page_number", "results/album", "results/album/assets/@children",
    "results/album/assets#total_count", "results/assets/@children", "results/assets#total_count",
    "results/asset#id", "results/@attributes", "results/@elementName", "results//albums", "results/#status",
    "/results", "results#", "results/albums/album/title/@contents",
]


def write(folder, name, data):
    folder.mkdir(parents=True, exist_ok=True)
    if isinstance(data, str):
        data = data.encode()
    assert len(data) < 64 * 1024, f"{name} is {len(data)} bytes"
    (folder / name).write_bytes(data)


def fresh(name):
    folder = CORPUS / name
    if folder.exists():
        shutil.rmtree(folder)
    folder.mkdir(parents=True)
    return folder


# ---- service answers -------------------------------------------------------------------------------


class DevServer:
    def __init__(self, binary, workdir):
        photos = workdir / "no-photos"
        photos.mkdir()
        self.data = workdir / "data"
        self.process = subprocess.Popen(
            [binary, "--port", "0", "--data", str(self.data), "--seed", "demo", "--demo-photos", str(photos)],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self.process.stdout.readline()
        match = re.search(r"https://([^:]+):(\d+)", line)
        if not match:
            self.process.kill()
            sys.exit(f"the devserver did not start: {line!r}")
        self.base = f"https://{match.group(1)}:{match.group(2)}"
        self.ticket = None

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=10)

    def call(self, path, fields=None, ticket=True, headers=()):
        command = ["curl", "-s", "--cacert", str(self.data / "ca.pem"), "-H", f"X-Client-Id: {CLIENT_ID}"]
        if ticket and self.ticket:
            command += ["-H", f"X-Auth-Ticket: {self.ticket[0]}", "-H", f"X-Auth-Ticket-Nonce: {self.ticket[1]}"]
        for header in headers:
            command += ["-H", header]
        for name, value in (fields or {}).items():
            command += ["--form-string", f"{name}={value}"]
        return subprocess.run(command + [self.base + path], check=True, capture_output=True).stdout

    def sign_in(self):
        answer = self.call("/v1.0/tickets/create.xml", {"email": SEED_USER, "password": SEED_PASSWORD})
        text = answer.decode()
        ticket = re.search(r"<auth_ticket>([^<]*)<", text).group(1)
        nonce = re.search(r"<auth_ticket_nonce>([^<]*)<", text).group(1)
        self.ticket = (ticket, nonce)
        return answer


def fetch_answers(binary):
    """The devserver's answers by name: XML documents and one rendition (JPEG)."""
    answers = {}
    with tempfile.TemporaryDirectory(prefix="klmobile-corpus-") as workdir:
        server = DevServer(binary, Path(workdir))
        try:
            answers["version"] = server.call("/v1.0/version.xml")
            answers["terms_version"] = server.call("/misc/terms_version.xml")
            answers["ticket"] = server.sign_in()
            answers["ticket_wrong_password"] = server.call(
                "/v1.0/tickets/create.xml", {"email": SEED_USER, "password": "wrong"}, ticket=False)
            answers["ticket_missing_field"] = server.call(
                "/v1.0/tickets/create.xml", {"email": SEED_USER}, ticket=False)
            answers["unknown_client"] = subprocess.run(
                ["curl", "-s", "--cacert", str(server.data / "ca.pem"), server.base + "/v1.0/version.xml"],
                check=True, capture_output=True).stdout
            answers["unknown_call"] = server.call("/v1.0/nothing.xml")
            answers["account"] = server.call("/v1.0/accounts/1.xml")
            answers["profile"] = server.call("/v1.0/accounts/1/profiles/quilcraft.xml")
            answers["albums_page"] = server.call("/v1.0/accounts/1/albums.xml?page_size=2")
            answers["albums_last_page"] = server.call("/v1.0/accounts/1/albums.xml?page_size=2&page_number=2")
            answers["albums_all"] = server.call("/v1.0/accounts/1/albums.xml")
            answers["album"] = server.call("/v1.0/accounts/1/albums/1.xml?page_size=2")
            answers["album_group"] = server.call("/v1.0/accounts/1/albums/2.xml?page_size=2")
            answers["album_missing"] = server.call("/v1.0/accounts/1/albums/999.xml")
            answers["assets_page"] = server.call("/v1.0/accounts/1/assets.xml?page_size=2")
            answers["assets_ids_only"] = server.call("/v1.0/accounts/1/assets.xml?page_size=3&include=")
            answers["albums_other_account"] = server.call("/v1.0/accounts/2/albums.xml")
            answers["no_ticket"] = server.call("/v1.0/accounts/1/albums.xml", ticket=False)
            answers["album_created"] = server.call("/v1.0/accounts/1/albums/create.xml",
                                                   {"title": "Fuzz <&> \"seeds\"", "acl_read": "+private"})
            answers["rendition_16"] = server.call("/v1.0/accounts/1/assets/1/renditions/16.jpg")
            answers["rendition_32"] = server.call("/v1.0/accounts/1/assets/2/renditions/32.jpg")
        finally:
            server.close()
    for name, body in answers.items():
        if not body:
            sys.exit(f"the devserver gave no answer for {name}")
    return answers


def masked_log_lines():
    # What the network log masks: credentials inside element text, as in a logged sign-in answer.
    return {
        "log_ticket": '<results status="ok"><ticket><auth_ticket>0123abcd</auth_ticket>'
                      "<auth_ticket_nonce>ffee</auth_ticket_nonce></ticket></results>",
        "log_password": "<password>secret</password><password></password><password>a<b</password>",
        "log_nested": "<auth_ticket><auth_ticket>x</auth_ticket></auth_ticket>",
    }


def make_service_answer(answers):
    folder = fresh("service_answer")
    for name, body in answers.items():
        if not name.startswith("rendition"):
            write(folder, name + ".xml", body)
    for name, body in masked_log_lines().items():
        write(folder, name + ".txt", body)


def make_content_answers(answers):
    folder = fresh("content_answers")
    for name in ["albums_page", "albums_last_page", "albums_all", "album", "album_group", "album_missing",
                 "assets_page", "assets_ids_only", "no_ticket", "ticket_wrong_password", "album_created"]:
        write(folder, name + ".xml", answers[name])
    write(folder, "rendition_16.jpg", answers["rendition_16"])
    # Hand-made shapes the devserver never writes but the client must survive.
    write(folder, "albums_more_pages.xml",
          '<results status="ok"><albums page_number="3" page_size="1" total_count="9">'
          '<album id="7" href="h"><title>T</title><type>album</type><assets total_count="2"/></album>'
          "</albums></results>")
    write(folder, "assets_without_ids.xml",
          '<results status="ok"><assets total_count="3"><asset href="x"/><asset id=""/>'
          '<asset id="12"><content_type>image/png</content_type></asset></assets></results>')
    write(folder, "album_odd_type.xml",
          '<results status="ok"><album id="9"><type>folder</type><title></title>'
          '<assets total_count="-1"><asset id="1"/></assets></album></results>')


def make_xml_document(answers):
    folder = fresh("xml_document")
    documents = {name: body for name, body in answers.items() if not name.startswith("rendition")}
    for name, body in documents.items():
        write(folder, name + ".xml", body)
    # Documents with a path after a NUL byte: the paths the client reads on the answers they belong to.
    pairs = [
        ("albums_page", "results/albums/@children"), ("albums_page", "results/albums#page_number"),
        ("albums_page", "results/albums/album/assets#total_count"), ("album", "results/album/assets/@children"),
        ("album", "results/album#href"), ("assets_page", "results/assets/asset/meta/caption/@contents"),
        ("ticket", "results/ticket/auth_ticket/@contents"), ("ticket_wrong_password", "results/code/@contents"),
        ("account", "results/account/tos_version/@contents"), ("terms_version", "tos/version/@contents"),
        ("version", "results/@attributes"), ("version", "results/@elementName"),
        ("albums_page", "results//albums"), ("albums_page", "results/#status"), ("album", "/results"),
        ("album", "album/title/@contents"), ("assets_page", "asset#id"), ("account", "results#"),
    ]
    for index, (name, path) in enumerate(pairs):
        write(folder, f"path_{index:02d}_{name}", documents[name] + b"\0" + path.encode())
    write(folder, "entities.xml",
          '<?xml version="1.0"?>\n<results status="ok" a="&lt;&amp;&#65;&#x42;"><code>&#13;7&gt;</code>'
          "<description><![CDATA[raw <text>]]></description><!-- note --><?pi data?></results>")
    write(folder, "utf16.xml", '<?xml version="1.0" encoding="UTF-16"?><results status="ok"/>'.encode("utf-16"))
    write(folder, "latin1.xml", '<?xml version="1.0" encoding="ISO-8859-1"?><results>caf\xe9</results>'
          .encode("latin-1"))
    write(folder, "doctype.xml", '<!DOCTYPE results [<!ENTITY e "x">]><results status="&e;"/>')
    write(folder, "mixed_content.xml", "<results>a<b>c</b>d<b/>e</results>\0results/b/@contents")
    write(folder, "numbers.xml", '<results><n> -2147483649 </n><d>1700000000.5</d><t>true</t></results>'
          "\0results/n/@contents")


# ---- forms -----------------------------------------------------------------------------------------


def client_form(fields, files=()):
    """A multipart body exactly as KLMivlakRequest writes one."""
    body = b""
    for name, value in fields:
        body += f"--{BOUNDARY}\r\nContent-Disposition: form-data; name=\"{name}\"\r\n\r\n".encode()
        body += value.encode() + b"\r\n"
    for name, file_name, data in files:
        body += (f"--{BOUNDARY}\r\nContent-Disposition: form-data; name=\"{name}\"; filename=\"{file_name}\"\r\n"
                 "Content-Type: application/octet-stream\r\n\r\n").encode()
        body += data + b"\r\n"
    body += f"--{BOUNDARY}--\r\n".encode()
    return f"multipart/form-data; boundary={BOUNDARY}\n".encode() + body


def make_devserver_form(jpeg):
    folder = fresh("devserver_form")
    write(folder, "sign_in", client_form([("email", SEED_USER), ("password", SEED_PASSWORD)]))
    write(folder, "create_account", client_form(
        [("email", "new@example.com"), ("email_ok", "true"), ("first_name", "Ana"), ("last_name", "Lima"),
         ("origin", "klmobile"), ("password", "secret12"), ("personal_domain", "analima")]))
    write(folder, "update_album", client_form([("account_id", "1"), ("album_id", "2"), ("thumb_asset_id", "3"),
                                               ("asset_ids", "3")]))
    write(folder, "create_asset", client_form(
        [("album_id", "1"), ("caption", "A caption\nover two lines"), ("coordinate_latitude", "38.7"),
         ("coordinate_longitude", "-9.1")], [("file_data", "photo.jpg", jpeg)]))
    write(folder, "share_message", client_form([("to", "a@example.com, b@example.com"), ("asset_id", "4"),
                                                ("message", "Look \u00e0 this")]))
    write(folder, "no_parts", client_form([]))
    # What other clients send: quoted boundaries, preambles, parts without headers, odd header case.
    write(folder, "quoted_boundary",
          b'Multipart/Form-Data; charset=utf-8; boundary="a b\\"c"\n'
          b'preamble\r\n--a b"c\r\ncontent-disposition: form-data; name="x"; filename="f \\"q\\".png"\r\n'
          b"CONTENT-TYPE: image/png\r\n\r\n\x89PNG\r\n--a b\"c--\r\nepilogue")
    write(folder, "part_without_headers", b"multipart/form-data; boundary=zz\n--zz\r\n\r\nvalue\r\n--zz--")
    write(folder, "duplicate_field",
          b"multipart/form-data; boundary=zz\n--zz\r\nContent-Disposition: form-data; name=a\r\n\r\n1\r\n"
          b"--zz\r\nContent-Disposition: form-data; name=a\r\n\r\n2\r\n--zz--")
    write(folder, "urlencoded", b"application/x-www-form-urlencoded\nemail=demo%40example.com&password=demo1234")
    write(folder, "curl_form",  # the shape curl --form writes
          b"multipart/form-data; boundary=------------------------d74496d66958873e\n"
          b"--------------------------d74496d66958873e\r\n"
          b'Content-Disposition: form-data; name="email"\r\n\r\ndemo@example.com\r\n'
          b"--------------------------d74496d66958873e--\r\n")


# ---- pictures --------------------------------------------------------------------------------------


class TurboJpeg:
    """The JPEG encoder the project links (libturbojpeg), through its C interface."""

    PIXEL_RGB, PIXEL_GRAY, PIXEL_CMYK = 0, 6, 11
    SAMP_444, SAMP_422, SAMP_420, SAMP_GRAY, SAMP_440, SAMP_411 = 0, 1, 2, 3, 4, 5
    PROGRESSIVE = 16384

    def __init__(self):
        import ctypes
        self.ctypes = ctypes
        self.lib = ctypes.CDLL("libturbojpeg.so.0")
        self.lib.tjInitCompress.restype = ctypes.c_void_p
        self.lib.tjCompress2.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                         ctypes.c_int, ctypes.POINTER(ctypes.c_void_p),
                                         ctypes.POINTER(ctypes.c_ulong), ctypes.c_int, ctypes.c_int, ctypes.c_int]
        self.lib.tjFree.argtypes = [ctypes.c_void_p]
        self.lib.tjDestroy.argtypes = [ctypes.c_void_p]

    def encode(self, width, height, pixel_format, subsampling, quality=75, flags=0):
        channels = {self.PIXEL_RGB: 3, self.PIXEL_GRAY: 1, self.PIXEL_CMYK: 4}[pixel_format]
        pixels = bytes(((x * 255 // max(width - 1, 1)) + c * 60 + (y * 255 // max(height - 1, 1))) & 0xFF
                       for y in range(height) for x in range(width) for c in range(channels))
        handle = self.lib.tjInitCompress()
        buffer, size = self.ctypes.c_void_p(), self.ctypes.c_ulong(0)
        rc = self.lib.tjCompress2(handle, pixels, width, 0, height, pixel_format, self.ctypes.byref(buffer),
                                  self.ctypes.byref(size), subsampling, quality, flags)
        try:
            if rc != 0:
                raise RuntimeError("tjCompress2 failed")
            return self.ctypes.string_at(buffer, size.value)
        finally:
            self.lib.tjFree(buffer)
            self.lib.tjDestroy(handle)


def exif_segment(orientation, big_endian):
    """An APP1 EXIF segment whose first IFD holds only the orientation."""
    order = ">" if big_endian else "<"
    tiff = (b"MM" if big_endian else b"II") + struct.pack(order + "HI", 42, 8)
    tiff += struct.pack(order + "H", 1) + struct.pack(order + "HHI", 0x0112, 3, 1)
    tiff += struct.pack(order + "H", orientation) + b"\0\0"  # a SHORT sits in the first half of the field
    tiff += struct.pack(order + "I", 0)
    payload = b"Exif\0\0" + tiff
    return b"\xff\xe1" + struct.pack(">H", len(payload) + 2) + payload


def with_exif(jpeg, segment):
    return jpeg[:2] + segment + jpeg[2:]


def make_decode_jpeg(rendition):
    folder = fresh("decode_jpeg")
    tj = TurboJpeg()
    base = tj.encode(12, 8, tj.PIXEL_RGB, tj.SAMP_420, 80)
    write(folder, "baseline_420.jpg", base)
    write(folder, "baseline_444.jpg", tj.encode(9, 7, tj.PIXEL_RGB, tj.SAMP_444, 90))
    write(folder, "baseline_422.jpg", tj.encode(10, 6, tj.PIXEL_RGB, tj.SAMP_422))
    write(folder, "baseline_440.jpg", tj.encode(6, 10, tj.PIXEL_RGB, tj.SAMP_440))
    write(folder, "baseline_411.jpg", tj.encode(17, 5, tj.PIXEL_RGB, tj.SAMP_411))
    write(folder, "progressive.jpg", tj.encode(16, 10, tj.PIXEL_RGB, tj.SAMP_420, 70, tj.PROGRESSIVE))
    write(folder, "gray.jpg", tj.encode(8, 8, tj.PIXEL_GRAY, tj.SAMP_GRAY))
    write(folder, "gray_progressive.jpg", tj.encode(8, 5, tj.PIXEL_GRAY, tj.SAMP_GRAY, 60, tj.PROGRESSIVE))
    write(folder, "ycck.jpg", tj.encode(8, 8, tj.PIXEL_CMYK, tj.SAMP_444))
    write(folder, "large_for_reduced_decode.jpg", tj.encode(200, 120, tj.PIXEL_RGB, tj.SAMP_420, 20))
    write(folder, "devserver_rendition.jpg", rendition)
    for orientation in range(1, 9):
        write(folder, f"exif_orientation_{orientation}_le.jpg", with_exif(base, exif_segment(orientation, False)))
    write(folder, "exif_orientation_6_be.jpg", with_exif(base, exif_segment(6, True)))
    write(folder, "exif_orientation_9_out_of_range.jpg", with_exif(base, exif_segment(9, False)))
    write(folder, "truncated.jpg", base[:-60])  # the header whole, the scan cut short


def png_file(width, height, color_type, depth, rows, interlaced=False, extra=()):
    """A PNG of rows (lists of samples per pixel, already in the file's bit depth)."""
    import zlib

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    def pack(row):
        samples = [s for pixel in row for s in pixel]
        if depth == 16:
            return b"".join(struct.pack(">H", s) for s in samples)
        if depth == 8:
            return bytes(samples)
        out, bits, count = bytearray(), 0, 0
        for s in samples:
            bits, count = (bits << depth) | s, count + depth
            if count == 8:
                out.append(bits)
                bits, count = 0, 0
        if count:
            out.append(bits << (8 - count))
        return bytes(out)

    raw = b""
    if interlaced:  # Adam7: seven passes of sub-images, each row with its own filter byte
        for x0, y0, dx, dy in [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
                               (0, 1, 1, 2)]:
            for y in range(y0, height, dy):
                row = rows[y][x0::dx]
                if row:
                    raw += b"\0" + pack(row)
    else:
        for index, row in enumerate(rows):
            raw += bytes([index % 5 if depth == 8 else 0]) + pack(row)  # every filter type once
    header = struct.pack(">IIBBBBB", width, height, depth, color_type, 0, 0, 1 if interlaced else 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + b"".join(chunk(k, d) for k, d in extra) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def make_decode_png():
    folder = fresh("decode_png")
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}

    def image(width, height, color_type, depth, **keywords):
        top = (1 << depth) - 1
        rows = [[tuple((x * 7 + y * 3 + c * 5) % (top + 1) for c in range(channels[color_type]))
                 for x in range(width)] for y in range(height)]
        return png_file(width, height, color_type, depth, rows, **keywords)

    palette = (b"PLTE", bytes([255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255]))
    write(folder, "rgba8.png", image(6, 5, 6, 8))
    write(folder, "rgb8.png", image(7, 3, 2, 8))
    write(folder, "gray8.png", image(5, 5, 0, 8))
    write(folder, "gray_alpha8.png", image(4, 4, 4, 8))
    write(folder, "gray1.png", image(10, 2, 0, 1))
    write(folder, "gray2.png", image(5, 3, 0, 2))
    write(folder, "gray4_trns.png", image(5, 3, 0, 4, extra=[(b"tRNS", struct.pack(">H", 3))]))
    write(folder, "palette2.png", image(8, 4, 3, 2, extra=[palette]))
    write(folder, "palette_trns.png", image(6, 2, 3, 2, extra=[palette, (b"tRNS", bytes([0, 128]))]))
    write(folder, "rgb16.png", image(3, 3, 2, 16))
    write(folder, "rgba16.png", image(3, 3, 6, 16))
    write(folder, "gray16_gamma.png", image(3, 2, 0, 16, extra=[(b"gAMA", struct.pack(">I", 100000))]))
    write(folder, "rgb8_trns.png", image(4, 4, 2, 8, extra=[(b"tRNS", struct.pack(">HHH", 7, 10, 13))]))
    write(folder, "interlaced_rgba8.png", image(9, 9, 6, 8, interlaced=True))
    write(folder, "interlaced_palette1.png", image(11, 3, 3, 1, interlaced=True, extra=[palette]))
    write(folder, "srgb_chunks.png", image(4, 2, 2, 8, extra=[(b"sRGB", b"\0"), (b"pHYs", bytes(9)),
                                                              (b"tEXt", b"Comment\0seed")]))
    write(folder, "truncated.png", image(16, 16, 6, 8)[:-40])
    # A text chunk before the image data declaring 1.9 GB in a file of 200 bytes: once made the decoder
    # reserve that much before failing.
    small = image(6, 2, 3, 2, extra=[palette])
    write(folder, "chunk_longer_than_file.png", small[:33] + b"tttt" + b"zTXt" + b"t" * 40 + small[33:])


def make_rbmp():
    folder = fresh("rbmp")

    def rbmp(width, height, stride, bpp, fill=None):
        pixels = bytearray()
        for y in range(height):
            row = bytearray()
            for x in range(width):
                if bpp == 4:
                    alpha = (x * 37 + y * 11) & 0xFF
                    row += bytes([alpha, alpha * 3 // 4, alpha // 2, alpha // 4])  # A,R,G,B premultiplied
                else:
                    row.append((x * 29 + y * 7) & 0xFF)
            row += bytes([0xEE]) * (stride - len(row))  # padding: never read as pixels
            pixels += row
        return struct.pack("<4I", width, height, stride, bpp) + bytes(pixels)

    write(folder, "argb_4x3.rbmp", rbmp(4, 3, 16, 4))
    write(folder, "argb_padded_5x4.rbmp", rbmp(5, 4, 24, 4))
    write(folder, "gray_7x5_stride8.rbmp", rbmp(7, 5, 8, 1))
    write(folder, "gray_odd_stride_3x3.rbmp", rbmp(3, 3, 5, 1))  # widened to 8 on reading
    write(folder, "argb_1x1.rbmp", rbmp(1, 1, 4, 4))
    write(folder, "gray_32x16.rbmp", rbmp(32, 16, 32, 1))
    write(folder, "argb_16x16.rbmp", rbmp(16, 16, 64, 4))
    write(folder, "trailing_bytes.rbmp", rbmp(2, 2, 8, 4) + b"tail")
    write(folder, "short_body.rbmp", rbmp(4, 4, 16, 4)[:-7])
    write(folder, "three_bytes_per_pixel.rbmp", struct.pack("<4I", 2, 2, 6, 3) + bytes(12))


def make_plist():
    folder = fresh("plist")
    # Preferences.plist as klmobile keeps it (Classes/core/KLSettings.cpp), and the records of the cache
    # and upload files.
    preferences = {"imageQuality": 2, "apiServer": "localhost:8443", "logNetwork": False, "showTips": True,
                   "defaultDestination": "album:12", "defaultTab": 1, "defaultUsername": "demo@example.com"}
    for format_, suffix in [(plistlib.FMT_BINARY, "binary"), (plistlib.FMT_XML, "xml")]:
        write(folder, f"preferences_{suffix}.plist", plistlib.dumps(preferences, fmt=format_))
    upload = {"imageData": b"\xff\xd8\xff\xe0" + bytes(range(40)), "caption": "A day at the sea \u2600",
              "albumID": "3", "accountID": "1", "created": __import__("datetime").datetime(2024, 5, 1, 12, 30),
              "latitude": 38.72, "longitude": -9.14, "retries": 0,
              "tags": ["sea", "", "\u00e9t\u00e9"], "nested": {"empty": {}, "list": [[], [1, 2.5, True]]}}
    write(folder, "upload_binary.plist", plistlib.dumps(upload, fmt=plistlib.FMT_BINARY))
    write(folder, "upload_xml.plist", plistlib.dumps(upload, fmt=plistlib.FMT_XML))
    cache = {"lruSize": 3, "entries": [{"key": f"thumb-{i}", "size": i * 1000, "date": float(i)} for i in range(3)]}
    write(folder, "cache_binary.plist", plistlib.dumps(cache, fmt=plistlib.FMT_BINARY))
    write(folder, "big_integers.plist",
          plistlib.dumps({"max": 2**63 - 1, "min": -2**63, "big": 2**64 - 1, "neg": -1}, fmt=plistlib.FMT_BINARY))
    write(folder, "array_root.plist", plistlib.dumps([1, "two", 3.0, b"\0"], fmt=plistlib.FMT_BINARY))
    write(folder, "string_root.plist", plistlib.dumps("only a string", fmt=plistlib.FMT_XML))
    write(folder, "hand_xml.plist",
          '<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><dict><key>a</key><integer>-5</integer>'
          "<key>b</key><real>1e300</real><key>c</key><date>2001-01-01T00:00:00Z</date><key>d</key>"
          "<data>AAEC</data><key>e</key><false/><key>f</key><array/></dict></plist>")


def make_upload_record():
    folder = fresh("upload_record")
    # Record files as the upload queue writes them (Classes/upload/KLUploadRecord.cpp): a small JPEG
    # encoded here, metadata, an optional destination album, the date as seconds since 2001.
    tj = TurboJpeg()
    jpeg = tj.encode(8, 6, tj.PIXEL_RGB, tj.SAMP_420, 40)
    uuid = "6F1C2A9E-3B47-4D8A-9E21-5C0B7F3D1A42"
    record = {"imageData": jpeg, "metadata": {"description": "A day at the sea \u2600", "latitude": "38.720000",
                                               "longitude": "-9.140000"},
              "destination": {"href": "https://localhost/v1.0/accounts/1/albums/3", "albumID": "3",
                              "title": "Landscapes", "accountID": "1", "assetCount": 0},
              "fileName": "Image 2026121308301.jpg", "date": 818843767.25, "uuid": uuid}
    write(folder, "with_album.upload", plistlib.dumps(record, fmt=plistlib.FMT_BINARY))
    bare = {k: v for k, v in record.items() if k not in ("destination", "metadata")}
    write(folder, "bare.upload", plistlib.dumps(bare, fmt=plistlib.FMT_BINARY))
    write(folder, "xml.upload", plistlib.dumps(record, fmt=plistlib.FMT_XML))
    wrong = dict(record, uuid="../../etc/passwd", date="yesterday", metadata={"description": 3})
    write(folder, "wrong_fields.upload", plistlib.dumps(wrong, fmt=plistlib.FMT_BINARY))


def make_cache_files():
    folder = fresh("cache_files")
    # Classes/store: a picture file, the picture index, an album-page index, and the damage they meet.
    stamp = "Mon, 07 Dec 2026 10:00:00 GMT"
    picture = {"imageData": b"\xff\xd8\xff\xe0" + bytes(range(60)), "imageSize": 64, "lastModified": stamp}
    write(folder, "picture.plist", plistlib.dumps(picture, fmt=plistlib.FMT_BINARY))
    write(folder, "picture_no_date.plist", plistlib.dumps({"imageData": b"\xff\xd8", "imageSize": 480},
                                                          fmt=plistlib.FMT_BINARY))
    paths = ["42/7", "42/%2E.", "a%2Fb/%2Ehidden", "../escape", "42/.x", "/abs/path", "42", "42/7/8", "42/%41"]
    index = {"lruSize": 300, "lru": [{"partialPath": p, "imageDataSize": 100} for p in paths]
             + [{"partialPath": "42/7", "imageDataSize": 5}, {"imageDataSize": 1}, {"partialPath": "42/9"}]}
    write(folder, "index.lru", plistlib.dumps(index, fmt=plistlib.FMT_BINARY))
    write(folder, "index_xml.lru", plistlib.dumps(index, fmt=plistlib.FMT_XML))
    write(folder, "index_no_size.lru", plistlib.dumps({"lru": index["lru"]}, fmt=plistlib.FMT_BINARY))
    write(folder, "index_negative.lru", plistlib.dumps(
        {"lruSize": -1, "lru": [{"partialPath": "1/2", "imageDataSize": -5}]}, fmt=plistlib.FMT_BINARY))
    album_index = {"lruSize": 88, "lru": [{"diskKey": "42/(null)/0", "diskSize": 44},
                                          {"diskKey": "42/5/3", "diskSize": 44}]}
    write(folder, "album_index.lru", plistlib.dumps(album_index, fmt=plistlib.FMT_BINARY))


def make_strings_file():
    folder = fresh("strings_file")
    write(folder, "Localized.strings", (ROOT / "Resources" / "Localized.strings").read_bytes()[:16000])
    write(folder, "escapes.strings",
          '/* escapes */\n"tab" = "a\\tb";\n"quote" = "say \\"hi\\"";\n"slash" = "\\\\";\n'
          '"nl" = "x\\ny\\r";\n"nul" = "\\0";\n"u" = "\\u00e9\\U20AC";\n"pair" = "\\uD83D\\uDE00";\n'
          '"lone" = "\\uD800x";\n"other" = "\\q";\n')
    write(folder, "self_key.strings", '// a key that maps to itself\n"Same";\n"A" = "B"; "C"="D";')
    write(folder, "bom.strings", b"\xef\xbb\xbf\"k\" = \"v\";\n")
    write(folder, "utf8.strings", '"Caf\u00e9" = "\u65e5\u672c\u8a9e";\n/* multi\nline */ "x" = "\U0001F600";')
    write(folder, "unterminated_comment.strings", '"a" = "b";\n/* never closed')
    write(folder, "missing_semicolon.strings", '"a" = "b"\n"c" = "d";')
    write(folder, "bad_escape.strings", '"a" = "\\u12G4";')


def make_preset_frame_files():
    """The shipped presets (first byte 0) and frames (1), and files that break the readers' rules."""
    folder = fresh("preset_frame_files")
    for path in sorted((ROOT / "Resources" / "presets").glob("*.preset")):
        write(folder, path.name, b"\0" + path.read_bytes())
    for path in sorted((ROOT / "Resources" / "frames").glob("*.frame")):
        write(folder, path.name, b"\1" + path.read_bytes())
    hostile_presets = {
        "nan_amount": '<preset><operation name="saturation" amount="nan"/></preset>',
        "huge_scale": '<preset><operation name="scale" amount="1e6"/></preset>',
        "growing_tiles": '<preset><operation name="tile"><operation group="topLeft" name="tile"/></operation>'
                         '<operation name="scale" amount="4"/></preset>',
        "groupless": '<preset><operation name="tile"><operation name="ghost"/></operation></preset>',
        "unknown_kind": '<preset><operation name="blur"/><operation name="border" color="#00ff00"/></preset>',
        "bad_colour": '<preset><operation name="border" color="#gg0000"/></preset>',
        "texture": '<preset><operation name="composite" image="paper.png" mode="tile" blendMode="overlay" '
                   'opacity="0.5"/><operation name="vignette"/><operation name="ghost"/></preset>',
    }
    for name, text in hostile_presets.items():
        write(folder, name + ".preset", b"\0" + text.encode())
    hostile_frames = {
        "five_numbers": '<frame><piece image="instant.png" places="whole" content="1,2,3,4,5"/></frame>',
        "outside": '<frame><piece image="instant.png" places="whole" content="0,0,1e9,10"/></frame>',
        "nested": '<frame><piece image="classic-top.png" places="top"><frame/></piece></frame>',
        "every_place": '<frame><piece image="classic-top.png" places="topLeft,top,topRight,right,bottomRight,'
                       'bottom,bottomLeft,left"/></frame>',
    }
    for name, text in hostile_frames.items():
        write(folder, name + ".frame", b"\1" + text.encode())


TARGETS = ["service_answer", "content_answers", "xml_document", "devserver_form", "decode_jpeg", "decode_png",
           "rbmp", "plist", "strings_file", "preset_frame_files", "upload_record", "cache_files"]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--devserver", default=str(ROOT / "build/default/tools/devserver/klmobile-devserver"))
    parser.add_argument("--only", nargs="*", choices=TARGETS, default=TARGETS)
    options = parser.parse_args()

    needs_server = {"service_answer", "content_answers", "xml_document", "devserver_form", "decode_jpeg"} & set(options.only)
    answers = fetch_answers(options.devserver) if needs_server else {}
    for target in options.only:
        if target == "service_answer":
            make_service_answer(answers)
        elif target == "content_answers":
            make_content_answers(answers)
        elif target == "xml_document":
            make_xml_document(answers)
        elif target == "devserver_form":
            make_devserver_form(answers["rendition_16"])
        elif target == "decode_jpeg":
            make_decode_jpeg(answers["rendition_32"])
        else:
            globals()["make_" + target]()
    for target in options.only:
        files = list((CORPUS / target).iterdir())
        print(f"{target}: {len(files)} files, {sum(f.stat().st_size for f in files)} bytes")


if __name__ == "__main__":
    main()
