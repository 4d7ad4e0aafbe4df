#!/usr/bin/env python3
"""Writes the WiX source of Velkar's Windows installer from packaging/windows/velkar.wxs.in.

    make_wxs.py --deploy DIR --version X.Y.Z --output FILE.wxs [--images DIR]

Every file under the deploy folder (velkar.exe, velkar-dock.exe, the Qt and compiler DLLs and
their subfolders) goes into the program folder with the same relative path; with --images, the
files of that folder go into the program folder itself, where the program looks for the pen's
images first. Each file is a component of its own whose GUID is derived from its path in the
program folder, so that every build, and so every upgrade, gives the same file the same
component. Only the Python standard library is used.
"""

import argparse
import hashlib
import os
import re
import sys
import uuid
from xml.sax.saxutils import escape, quoteattr

HERE = os.path.dirname(os.path.abspath(__file__))
TEMPLATE = os.path.join(HERE, "velkar.wxs.in")
ICON = os.path.join(HERE, "..", "..", "assets", "icon.ico")

# Never change these two: the UpgradeCode ties every build of Velkar together, and the namespace
# gives each path in the program folder its component GUID.
UPGRADE_CODE = "7C1B4E2A-5D38-4F0B-9E61-3A8D2C5B9F14"
COMPONENT_NAMESPACE = uuid.UUID("0E7D9A61-2C4B-4E8F-A5D3-6B1F8C2E4A97")

PROGRAM = "velkar.exe"
# The MSI's code page (Product/@Codepage in the template): every name must be written in it.
CODEPAGE = "cp1252"
RESERVED = re.compile(r"(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])(\..*)?", re.IGNORECASE)


class PackageError(Exception):
    pass


def check_name(name, where):
    """A file or folder name that Windows and wixl can both carry, or PackageError."""
    if any(c in '<>:"/\\|?*' or ord(c) < 32 for c in name):
        raise PackageError('%s: "%s" has a character that Windows does not allow in a name'
                           % (where, name))
    if name.endswith((".", " ")) or RESERVED.fullmatch(name):
        raise PackageError('%s: "%s" is a name that Windows does not allow' % (where, name))
    if "$" in name:
        # wixl's preprocessor takes "$" for the start of a variable and drops it.
        raise PackageError('%s: "%s" has a "$", which wixl cannot carry in a name' % (where, name))
    try:
        name.encode(CODEPAGE)
    except UnicodeEncodeError:
        raise PackageError('%s: "%s" has a character outside Windows-1252, the installer\'s code '
                           "page" % (where, name))


def collect(deploy, images):
    """The files to install: a sorted list of (path in the program folder with "/", source)."""
    files = {}

    def add(relative, source, where):
        key = relative.lower()  # Windows names ignore case
        if key in files:
            raise PackageError('%s: "%s" is there twice (Windows does not tell names apart by '
                               "case, and the images go into the program folder)"
                               % (where, relative))
        files[key] = (relative, source)

    for folder, subfolders, names in os.walk(deploy):
        subfolders.sort()
        relative_folder = os.path.relpath(folder, deploy)
        for name in subfolders + names:
            check_name(name, os.path.join(folder, name))
        for name in sorted(names):
            source = os.path.join(folder, name)
            if not os.path.isfile(source):
                raise PackageError("%s is not a file" % source)
            relative = name if relative_folder == "." else "%s/%s" % (
                relative_folder.replace(os.sep, "/"), name)
            add(relative, source, deploy)
        for name in list(subfolders):
            if os.path.islink(os.path.join(folder, name)):
                raise PackageError("%s is a link to a folder: copy the folder instead"
                                   % os.path.join(folder, name))
    if PROGRAM not in files:
        raise PackageError("%s has no %s" % (deploy, PROGRAM))
    if images:
        for name in sorted(os.listdir(images)):
            source = os.path.join(images, name)
            check_name(name, source)
            if not os.path.isfile(source):
                raise PackageError("%s is not a file: the images folder may only hold files"
                                   % source)
            add(name, source, images)
    return sorted(files.values(), key=lambda item: item[0].lower())


def source_path(path, base):
    """A source file's path as wixl reads it: relative to the folder of the WiX source."""
    path = os.path.relpath(os.path.abspath(path), base)
    if "$" in path:
        raise PackageError('%s: the path has a "$", which wixl cannot carry' % path)
    return path


def ident(kind, relative):
    """An MSI identifier for a file ("f"), component ("c") or folder ("d") of the program
    folder, the same in every build."""
    return "%s_%s" % (kind, hashlib.sha1(relative.lower().encode("utf-8")).hexdigest()[:32])


def component_guid(relative):
    return str(uuid.uuid5(COMPONENT_NAMESPACE, "program-folder/" + relative.lower())).upper()


def files_xml(files, depth, base):
    """The Directory and Component elements of the program folder's tree."""
    tree = {}
    for relative, source in files:
        parts = relative.split("/")
        node = tree
        for part in parts[:-1]:
            node = node.setdefault(part, {})
        node[parts[-1]] = (relative, source)
    lines = []

    def emit(node, path, indent):
        pad = "  " * indent
        for name in sorted(node, key=str.lower):
            item = node[name]
            if isinstance(item, dict):
                folder = "%s/%s" % (path, name) if path else name
                lines.append("%s<Directory Id=%s Name=%s>"
                             % (pad, quoteattr(ident("d", folder)), quoteattr(name)))
                emit(item, folder, indent + 1)
                lines.append("%s</Directory>" % pad)
            else:
                relative, source = item
                lines.append("%s<Component Id=%s Guid=%s Win64=\"yes\">"
                             % (pad, quoteattr(ident("c", relative)),
                                quoteattr(component_guid(relative))))
                lines.append("%s  <File Id=%s Name=%s Source=%s KeyPath=\"yes\"/>"
                             % (pad, quoteattr(ident("f", relative)), quoteattr(name),
                                quoteattr(source_path(source, base))))
                lines.append("%s</Component>" % pad)

    emit(tree, "", depth)
    return "\n".join(lines)


def msi_version(text):
    """The product version and the next one up, as Windows Installer reads them: three fields,
    at most 255.255.65535."""
    match = re.fullmatch(r"(\d+)\.(\d+)\.(\d+)", text)
    if not match:
        raise PackageError('the version "%s" is not major.minor.patch' % text)
    major, minor, patch = (int(part) for part in match.groups())
    if major > 255 or minor > 255 or patch > 65535:
        raise PackageError('the version "%s" is beyond 255.255.65535, the highest an MSI takes'
                           % text)
    if patch < 65535:
        following = (major, minor, patch + 1)
    elif minor < 255:
        following = (major, minor + 1, 0)
    else:
        following = (major + 1, 0, 0)
    return "%d.%d.%d" % (major, minor, patch), "%d.%d.%d" % following


def make(deploy, images, version, base, icon=ICON):
    """The WiX source, for a file in the folder base, and the files it installs."""
    version, following = msi_version(version)
    files = collect(deploy, images)
    with open(TEMPLATE, encoding="utf-8") as f:
        text = f.read()
    values = {
        "VERSION": version,
        "NEXT_VERSION": following,
        "UPGRADE_CODE": UPGRADE_CODE,
        "START_MENU_GUID": component_guid("<start menu>/Velkar.lnk"),
        "PROGRAM_FILE_ID": ident("f", PROGRAM),
        "ICON": escape(source_path(icon, base), {'"': "&quot;"}),
        "FILES": files_xml(files, 5, base),
        "COMPONENT_REFS": "\n".join('      <ComponentRef Id="%s"/>' % ident("c", relative)
                                    for relative, _ in files),
    }
    for name, value in values.items():
        text = text.replace("@%s@" % name, value)
    left = re.findall(r"@[A-Z_]+@", text)
    if left:
        raise PackageError("the template has fields nobody fills in: %s" % ", ".join(left))
    return text, files


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--deploy", required=True, help="the deploy folder")
    parser.add_argument("--images", help="a folder of pen images for the program folder")
    parser.add_argument("--version", required=True, help="the product version, X.Y.Z")
    parser.add_argument("--output", required=True, help="the WiX source to write")
    args = parser.parse_args()
    try:
        for folder in filter(None, (args.deploy, args.images)):
            if not os.path.isdir(folder):
                raise PackageError("%s is not a folder" % folder)
        base = os.path.dirname(os.path.abspath(args.output))
        text, files = make(args.deploy, args.images, args.version, base)
    except PackageError as e:
        print("make_wxs: %s" % e, file=sys.stderr)
        return 1
    with open(args.output, "w", encoding="utf-8") as f:
        f.write(text)
    print("make_wxs: %d files for the program folder" % len(files))
    return 0


if __name__ == "__main__":
    sys.exit(main())
