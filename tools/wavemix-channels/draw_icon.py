#!/usr/bin/python3
"""Draws the channel editor's window icon, wavemix-channels.ico (16, 32 and 48 pixels): eight
channel level bars on a dark tile. The committed file is what the build embeds; run this from
the top of the tree to draw it again. Needs python3-pil."""
from PIL import Image, ImageDraw

LEVELS = [0.55, 0.8, 0.4, 0.95, 0.65, 0.3, 0.75, 0.5]


def tile(size):
    image = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    draw.rounded_rectangle([0, 0, size - 1, size - 1], radius=max(2, size // 8),
                           fill=(40, 52, 72, 255))
    pad = max(1, size // 10)
    inner = size - 2 * pad
    width = inner / len(LEVELS)
    for i, level in enumerate(LEVELS):
        left = pad + i * width + 1
        right = pad + (i + 1) * width - 2
        top = pad + inner * (1 - level)
        colour = (110, 200, 120, 255) if i % 2 == 0 else (240, 190, 80, 255)
        draw.rectangle([left, top, max(left, right), size - pad - 1], fill=colour)
    return image


tile(48).save("tools/wavemix-channels/wavemix-channels.ico",
              sizes=[(16, 16), (32, 32), (48, 48)])
