"""Pixels of the X display's root window, read in-process through Xlib (ctypes): much cheaper than
running xwd for every frame, so frames come often even on a loaded machine."""
import ctypes
import ctypes.util

_ZPIXMAP = 2
_ALL_PLANES = ctypes.c_ulong(~0 & 0xFFFFFFFFFFFFFFFF)


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


class RootWindow:
    def __init__(self):
        self.x = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XGetImage.restype = ctypes.POINTER(_XImage)
        self.x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                     ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x.XDisplayWidth.argtypes = self.x.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.display = self.x.XOpenDisplay(None)
        if not self.display:
            raise RuntimeError("cannot open the X display")
        self.root = self.x.XDefaultRootWindow(self.display)
        self.width = self.x.XDisplayWidth(self.display, 0)
        self.height = self.x.XDisplayHeight(self.display, 0)
        self.x.XFree.argtypes = [ctypes.c_void_p]

    def sample(self, stride):
        """Every `stride`-th pixel of the screen, as a memoryview of 32-bit values."""
        return self.area(0, 0, self.width, self.height)[::stride]

    def area(self, left, top, width, height):
        """The pixels of a rectangle, row after row, as a memoryview of 32-bit 0x00RRGGBB values (the
        virtual display's 24-bit depth is stored 32 bits per pixel with no row padding)."""
        image = self.x.XGetImage(self.display, self.root, left, top, width, height, _ALL_PLANES, _ZPIXMAP)
        if not image:
            raise RuntimeError("XGetImage failed")
        contents = image.contents
        size = contents.bytes_per_line * contents.height
        raw = ctypes.string_at(contents.data, size)
        # XDestroyImage: free the pixel data, then the structure.
        self.x.XFree(contents.data)
        self.x.XFree(ctypes.cast(image, ctypes.c_void_p))
        return memoryview(raw).cast("I")
