"""The third-party scalers: each configuration's command line by name, and the tool each family needs."""

import os
import sys

PY = "/usr/bin/python3" if os.access("/usr/bin/python3", os.X_OK) else sys.executable
IM = "/usr/bin/convert"

# Pillow through its own interpreter: argv is in, out, w, h, filter, reducing_gap or none.
PIL_CODE = ("import sys; from PIL import Image; a = sys.argv; "
            "Image.open(a[1]).resize((int(a[3]), int(a[4])), getattr(Image.Resampling, a[5]), "
            "reducing_gap=None if a[6] == 'none' else float(a[6])).save(a[2])")


def im(*middle):
    return [IM, "{in}", *middle, "{out}"]


def im_filter(name):
    return im("-filter", name, "-resize", "{w}x{h}!")


def pil(filter_name, gap="none"):
    return [PY, "-c", PIL_CODE, "{in}", "{out}", "{w}", "{h}", filter_name, gap]


def ffmpeg(flags):
    return ["ffmpeg", "-v", "error", "-y", "-i", "{in}", "-vf", "scale={w}:{h}:flags=" + flags,
            "-pix_fmt", "gray", "-frames:v", "1", "-update", "1", "{out}"]


def vips(kernel):
    return ["vips", "resize", "{in}", "{out}", "{sx}", "--vscale", "{sy}", "--kernel", kernel]


def gm(filter_name):
    return ["gm", "convert", "{in}", "-filter", filter_name, "-resize", "{w}x{h}!", "{out}"]


# name: (family, command, kind). kind: "sep" separable and linear; "ewa" a 2-D kernel (the alias
# truth is approximate); "nonlinear" light is converted on the way (all truth approximate);
# "point" no blending (the verdict must stay undetermined, the alias truth is approximate);
# "gap" only meaningful when reducing.
SCALERS = {
    "im-copy":          ("im", im(), "point"),
    "im-box":           ("im", im_filter("Box"), "sep"),
    "im-triangle":      ("im", im_filter("Triangle"), "sep"),
    "im-catrom":        ("im", im_filter("Catrom"), "sep"),
    "im-mitchell":      ("im", im_filter("Mitchell"), "sep"),
    "im-lanczos":       ("im", im_filter("Lanczos"), "sep"),
    "im-point":         ("im", im_filter("Point"), "point"),
    "im-distort":       ("im", im("-distort", "Resize", "{w}x{h}!"), "ewa"),
    "im-linear":        ("im", im("-colorspace", "RGB", "-filter", "Lanczos", "-resize", "{w}x{h}!",
                                  "-colorspace", "sRGB"), "nonlinear"),
    "pil-nearest":      ("pil", pil("NEAREST"), "point"),
    "pil-bilinear":     ("pil", pil("BILINEAR"), "sep"),
    "pil-bicubic":      ("pil", pil("BICUBIC"), "sep"),
    "pil-lanczos":      ("pil", pil("LANCZOS"), "sep"),
    "pil-box":          ("pil", pil("BOX"), "sep"),
    "pil-hamming":      ("pil", pil("HAMMING"), "sep"),
    "pil-bilinear-gap": ("pil", pil("BILINEAR", "2.0"), "gap"),
    "pil-bicubic-gap":  ("pil", pil("BICUBIC", "2.0"), "gap"),
    "pil-lanczos-gap":  ("pil", pil("LANCZOS", "2.0"), "gap"),
    "pil-box-gap":      ("pil", pil("BOX", "2.0"), "gap"),
    "pil-hamming-gap":  ("pil", pil("HAMMING", "2.0"), "gap"),
    "ffmpeg-bilinear":  ("ffmpeg", ffmpeg("bilinear"), "sep"),
    "ffmpeg-bicubic":   ("ffmpeg", ffmpeg("bicubic"), "sep"),
    "ffmpeg-area":      ("ffmpeg", ffmpeg("area"), "sep"),
    "ffmpeg-lanczos":   ("ffmpeg", ffmpeg("lanczos"), "sep"),
    "ffmpeg-neighbor":  ("ffmpeg", ffmpeg("neighbor"), "point"),
    "ffmpeg-spline":    ("ffmpeg", ffmpeg("spline"), "sep"),
    "vips-nearest":     ("vips", vips("nearest"), "point"),
    "vips-linear":      ("vips", vips("linear"), "sep"),
    "vips-cubic":       ("vips", vips("cubic"), "sep"),
    "vips-lanczos3":    ("vips", vips("lanczos3"), "sep"),
    "vips-thumbnail":   ("vips", ["vips", "thumbnail", "{in}", "{out}", "{w}", "--height", "{h}",
                                  "--size", "force"], "sep"),
    "gm-box":           ("gm", gm("Box"), "sep"),
    "gm-triangle":      ("gm", gm("Triangle"), "sep"),
    "gm-mitchell":      ("gm", gm("Mitchell"), "sep"),
    "gm-lanczos":       ("gm", gm("Lanczos"), "sep"),
}

# Reductions that sharpen afterwards, and OpenCV's Lanczos-4: argv is in, out, w, h.
PIL_UNSHARP = ("import sys; from PIL import Image, ImageFilter; a = sys.argv; "
               "Image.open(a[1]).resize((int(a[3]), int(a[4])), Image.Resampling.BICUBIC)"
               ".filter(ImageFilter.UnsharpMask(radius=1, percent=40, threshold=0)).save(a[2])")
CV_LANCZOS4 = ("import sys, cv2; a = sys.argv; "
               "cv2.imwrite(a[2], cv2.resize(cv2.imread(a[1], cv2.IMREAD_GRAYSCALE), (int(a[3]), int(a[4])), "
               "interpolation=cv2.INTER_LANCZOS4))")
PIL_THUMBNAIL = ("import sys; from PIL import Image; a = sys.argv; i = Image.open(a[1]); "
                 "i.thumbnail((int(a[3]), int(a[4]))); i.save(a[2])")

SCALERS.update({
    "im-lanczos-unsharp": ("im", im("-filter", "Lanczos", "-resize", "{w}x{h}!", "-unsharp", "0x0.75+0.5+0"), "sep"),
    "pil-bicubic-unsharp": ("pil", [PY, "-c", PIL_UNSHARP, "{in}", "{out}", "{w}", "{h}"], "sep"),
    "pil-thumbnail": ("pil", [PY, "-c", PIL_THUMBNAIL, "{in}", "{out}", "{w}", "{h}"], "gap"),
    "cv-lanczos4": ("cv", [PY, "-c", CV_LANCZOS4, "{in}", "{out}", "{w}", "{h}"], "sep"),
})

# What each family needs on the machine.
FAMILY_TOOLS = {"im": IM, "pil": "PIL", "ffmpeg": "ffmpeg", "vips": "vips", "gm": "gm", "cv": "cv2"}
