#!/usr/bin/env python3
"""Reads what the Windows build and its installer leave behind, without Windows.

    winfiles.py version FILE.exe      the version resource: one "name<TAB>value" line each
    winfiles.py icons FILE.exe        the sizes of the program's first icon, one a line
    winfiles.py shortcut FILE.lnk     a shortcut's target, working folder, icon and description
    winfiles.py check-version FILE.exe VERSION ORIGINAL-FILENAME
                                      exits non-zero, saying why, unless the version resource
                                      names VERSION (fixed and text, file and product), the
                                      file name, the product "Velkar" and a description

Only the Python standard library is used. The formats are the Portable Executable file with its
resource tree and VS_VERSIONINFO, and the shell link (.lnk) file.
"""

import re
import struct
import sys

RT_ICON = 3
RT_GROUP_ICON = 14
RT_VERSION = 16


class FormatError(Exception):
    pass


# --------------------------------------------------------------------------
# Portable Executable resources
# --------------------------------------------------------------------------


def _sections(data):
    if data[:2] != b"MZ":
        raise FormatError("not a Windows program (no MZ header)")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe : pe + 4] != b"PE\0\0":
        raise FormatError("not a Windows program (no PE header)")
    count, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + {0x10B: 96, 0x20B: 112}.get(magic, -1)
    if directories < optional:
        raise FormatError("unknown optional header 0x%x" % magic)
    resource_rva, resource_size = struct.unpack_from("<II", data, directories + 2 * 8)
    table = optional + optional_size
    sections = []
    for i in range(count):
        virtual_size, address, raw_size, raw = struct.unpack_from("<IIII", data, table + 40 * i + 8)
        sections.append((address, max(virtual_size, raw_size), raw))
    return sections, resource_rva, resource_size


def _offset(sections, rva):
    for address, size, raw in sections:
        if address <= rva < address + size:
            return raw + rva - address
    raise FormatError("address 0x%x lies in no section" % rva)


def resources(data):
    """Every resource of a PE file as (type, name, language, bytes); type and name are numbers
    or texts."""
    sections, rva, size = _sections(data)
    if not rva or not size:
        return []
    base = _offset(sections, rva)

    def label(value):
        if value & 0x80000000:
            at = base + (value & 0x7FFFFFFF)
            length = struct.unpack_from("<H", data, at)[0]
            return data[at + 2 : at + 2 + 2 * length].decode("utf-16-le")
        return value

    def walk(at, path):
        named, numbered = struct.unpack_from("<HH", data, at + 12)
        for i in range(named + numbered):
            name, target = struct.unpack_from("<II", data, at + 16 + 8 * i)
            if target & 0x80000000:
                yield from walk(base + (target & 0x7FFFFFFF), path + [label(name)])
            else:
                data_rva, data_size = struct.unpack_from("<II", data, base + target)
                start = _offset(sections, data_rva)
                entry = path + [label(name)]
                if len(entry) == 3:
                    yield entry[0], entry[1], entry[2], data[start : start + data_size]

    return list(walk(base, []))


def _version_node(blob, at):
    """One node of a VS_VERSIONINFO tree: (key, value, children, end)."""
    length, value_length, kind = struct.unpack_from("<HHH", blob, at)
    end = at + length
    key_at = at + 6
    key_end = key_at
    while blob[key_end : key_end + 2] != b"\0\0":
        key_end += 2
    key = blob[key_at:key_end].decode("utf-16-le")
    pos = (key_end + 2 + 3) & ~3
    if kind == 1:  # text, value_length in characters with the closing NUL
        value = blob[pos : pos + 2 * value_length].decode("utf-16-le").rstrip("\0")
        pos += 2 * value_length
    else:
        value = blob[pos : pos + value_length]
        pos += value_length
    pos = (pos + 3) & ~3
    children = []
    while pos < end:
        child = _version_node(blob, pos)
        children.append(child[:3])
        pos = (child[3] + 3) & ~3
    return key, value, children, end


def version_info(data):
    """The version resource as a list of (name, value): FileVersion and ProductVersion of the
    fixed part (prefixed "fixed."), each text as "<language block>.<name>", and Translation."""
    found = [blob for kind, _, _, blob in resources(data) if kind == RT_VERSION]
    if not found:
        raise FormatError("no version resource")
    key, fixed, children, _ = _version_node(found[0], 0)
    if key != "VS_VERSION_INFO" or len(fixed) < 52:
        raise FormatError("the version resource has no fixed part")
    fields = struct.unpack_from("<13I", fixed)
    if fields[0] != 0xFEEF04BD:
        raise FormatError("the version resource's fixed part has a wrong signature")

    def dotted(high, low):
        return "%d.%d.%d.%d" % (high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF)

    out = [("fixed.FileVersion", dotted(fields[2], fields[3])),
           ("fixed.ProductVersion", dotted(fields[4], fields[5]))]
    for key, _, blocks in children:
        if key == "StringFileInfo":
            for language, _, strings in blocks:
                out += [("%s.%s" % (language, name), value) for name, value, _ in strings]
        elif key == "VarFileInfo":
            for name, value, _ in blocks:
                pairs = struct.iter_unpack("<HH", value)
                out.append((name, " ".join("%04X%04X" % pair for pair in pairs)))
    return out


def icon_sizes(data):
    """The sizes of the images of the program's first icon group (the one Explorer shows)."""
    groups = [blob for kind, _, _, blob in resources(data) if kind == RT_GROUP_ICON]
    if not groups:
        return []
    count = struct.unpack_from("<H", groups[0], 4)[0]
    sizes = []
    for i in range(count):
        width, height = struct.unpack_from("<BB", groups[0], 6 + 14 * i)
        sizes.append((width or 256, height or 256))
    return sizes


# --------------------------------------------------------------------------
# Shell links
# --------------------------------------------------------------------------

LINK_CLSID = bytes.fromhex("0114020000000000c000000000000046")


def shortcut(data):
    """A .lnk file's target path, working folder, arguments, icon location and description."""
    if len(data) < 76 or struct.unpack_from("<I", data, 0)[0] != 76 or data[4:20] != LINK_CLSID:
        raise FormatError("not a shell link")
    flags = struct.unpack_from("<I", data, 20)[0]
    unicode = bool(flags & 0x80)
    pos = 76
    if flags & 0x01:  # HasLinkTargetIDList
        pos += 2 + struct.unpack_from("<H", data, pos)[0]
    target = ""
    if flags & 0x02:  # HasLinkInfo
        info = pos
        size, header, info_flags, _, local_base, _, suffix = struct.unpack_from("<7I", data, info)

        def text(at, wide):
            # The ANSI form is in the code page of the machine that wrote it; Western European
            # is the one that matters here.
            end = at
            step = 2 if wide else 1
            while data[end : end + step] != b"\0" * step:
                end += step
            return data[at:end].decode("utf-16-le" if wide else "cp1252")

        if info_flags & 1:  # VolumeIDAndLocalBasePath
            if header >= 0x24:
                local_unicode, suffix_unicode = struct.unpack_from("<II", data, info + 28)
                target = text(info + local_unicode, True) + text(info + suffix_unicode, True)
            else:
                target = text(info + local_base, False) + text(info + suffix, False)
        pos += size
    strings = {}
    for bit, name in ((0x04, "description"), (0x08, "relative"), (0x10, "working"),
                      (0x20, "arguments"), (0x40, "icon")):
        if flags & bit:
            count = struct.unpack_from("<H", data, pos)[0]
            width = 2 if unicode else 1
            raw = data[pos + 2 : pos + 2 + width * count]
            # (Some writers count the closing NUL.)
            strings[name] = raw.decode("utf-16-le" if unicode else "cp1252").rstrip("\0")
            pos += 2 + width * count
    return [("target", target), ("working", strings.get("working", "")),
            ("arguments", strings.get("arguments", "")), ("icon", strings.get("icon", "")),
            ("description", strings.get("description", ""))]


# --------------------------------------------------------------------------


def check_version(data, version, filename):
    """What is wrong with a program's version resource, one text a fault; empty when nothing."""
    values = dict(version_info(data))
    faults = []
    numbers = version + ".0"
    for name in ("fixed.FileVersion", "fixed.ProductVersion"):
        if values.get(name) != numbers:
            faults.append("%s is %r, not %r" % (name, values.get(name), numbers))
    blocks = {name.split(".")[0] for name in values if re.fullmatch(r"[0-9A-Fa-f]{8}\.\w+", name)}
    if not blocks:
        faults.append("no StringFileInfo block")
    for block in sorted(blocks):
        expected = {"FileVersion": version, "ProductVersion": version, "ProductName": "Velkar",
                    "CompanyName": "Velkar", "OriginalFilename": filename}
        for name, want in expected.items():
            have = values.get("%s.%s" % (block, name))
            if have != want:
                faults.append("%s.%s is %r, not %r" % (block, name, have, want))
        for name in ("FileDescription", "LegalCopyright"):
            if not values.get("%s.%s" % (block, name), "").strip():
                faults.append("%s.%s is empty" % (block, name))
        if values.get("Translation", "").split()[:1] != [block.upper()]:
            faults.append("Translation %r does not name the block %s"
                          % (values.get("Translation"), block))
    return faults


def main(argv):
    commands = {"version": 1, "icons": 1, "shortcut": 1, "check-version": 3}
    if len(argv) < 2 or commands.get(argv[1]) != len(argv) - 2:
        sys.stderr.write(__doc__)
        return 2
    command, path = argv[1], argv[2]
    try:
        with open(path, "rb") as f:
            data = f.read()
        if command == "version":
            lines = version_info(data)
        elif command == "icons":
            lines = [("icon", "%dx%d" % size) for size in icon_sizes(data)]
        elif command == "shortcut":
            lines = shortcut(data)
        else:
            faults = check_version(data, argv[3], argv[4])
            for fault in faults:
                print("%s: %s" % (path, fault), file=sys.stderr)
            return 1 if faults else 0
    except (OSError, FormatError, struct.error, UnicodeDecodeError) as e:
        print("%s: %s" % (path, e), file=sys.stderr)
        return 1
    for name, value in lines:
        print("%s\t%s" % (name, value))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
