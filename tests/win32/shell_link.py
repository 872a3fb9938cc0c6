"""Reads what a Windows shortcut (.lnk, the Shell Link Binary File Format) points at.

Only the parts a test looks at: the target's local path and the icon's location and index.
"""

import struct

HAS_ID_LIST = 0x01
HAS_LINK_INFO = 0x02
HAS_NAME = 0x04
HAS_RELATIVE_PATH = 0x08
HAS_WORKING_DIR = 0x10
HAS_ARGUMENTS = 0x20
HAS_ICON_LOCATION = 0x40
IS_UNICODE = 0x80
SHELL_LINK_CLSID = bytes.fromhex("0114020000000000c000000000000046")


class ShellLink:
    def __init__(self, data):
        if len(data) < 0x4C or struct.unpack_from("<I", data, 0)[0] != 0x4C or data[4:20] != SHELL_LINK_CLSID:
            raise ValueError("not a shell link")
        flags = struct.unpack_from("<I", data, 20)[0]
        self.icon_index = struct.unpack_from("<i", data, 56)[0]
        self.show_command = struct.unpack_from("<I", data, 60)[0]
        offset = 0x4C
        if flags & HAS_ID_LIST:
            offset += 2 + struct.unpack_from("<H", data, offset)[0]
        self.local_path = None
        if flags & HAS_LINK_INFO:
            size, _header, info_flags, _volume, base_path_offset = struct.unpack_from("<IIIII", data, offset)
            if info_flags & 1:
                start = offset + base_path_offset
                self.local_path = data[start:data.index(b"\0", start)].decode("latin-1")
            offset += size
        strings = {}
        for flag, name in ((HAS_NAME, "name"), (HAS_RELATIVE_PATH, "relative_path"),
                           (HAS_WORKING_DIR, "working_dir"), (HAS_ARGUMENTS, "arguments"),
                           (HAS_ICON_LOCATION, "icon_location")):
            if flags & flag:
                count = struct.unpack_from("<H", data, offset)[0]
                offset += 2
                if flags & IS_UNICODE:
                    strings[name] = data[offset:offset + 2 * count].decode("utf-16-le")
                    offset += 2 * count
                else:
                    strings[name] = data[offset:offset + count].decode("latin-1")
                    offset += count
        # Some writers count the terminating zero too.
        strings = {k: v.rstrip("\0") for k, v in strings.items()}
        self.name = strings.get("name")
        self.relative_path = strings.get("relative_path")
        self.working_dir = strings.get("working_dir")
        self.arguments = strings.get("arguments")
        self.icon_location = strings.get("icon_location")

    @classmethod
    def read(cls, path):
        with open(path, "rb") as f:
            return cls(f.read())
