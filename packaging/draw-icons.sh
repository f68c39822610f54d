#!/usr/bin/env bash
# Draws the desktop icon into icons/hicolor/<size>x<size>/apps/zelphgain.png
# from the window icon's artwork (a spherical microphone array on its stand,
# sound arriving from the upper right). From 48 px up it is the artwork
# itself on a square canvas. At 16 to 32 px that would blur into a grey disc,
# so those sizes are drawn at their own size on the pixel grid: fewer
# capsules, each a whole pixel or two, a stem and a base of whole pixels, one
# sound wave. The output is byte-for-byte reproducible.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
artwork=$here/../Resources/tarvo.png
out=$here/icons/hicolor

readonly sphere_colour='#2f3a4a' lit_colour='#46566c' capsule_colour='#d8dde4' hole_colour='#8a94a2'
readonly stem_colour='#5a6270' base_colour='#3c424c' wave_colour='#e0a020'

save() { # output file, convert arguments...
    local file=$1
    shift
    mkdir -p "$(dirname "$file")"
    convert "$@" -strip +set date:create +set date:modify \
        -define png:exclude-chunks=date,time -depth 8 "PNG32:$file"
}

# The artwork, trimmed to what is drawn and centred on a square canvas.
large() { # size
    local size=$1
    save "$out/${size}x${size}/apps/zelphgain.png" "$artwork" -trim +repage \
        -background none -gravity center -extent 460x460 \
        -filter Lanczos -resize "${size}x${size}"
}

# 16 px: a sphere of 11 px with five capsules of one pixel each, a stem and a
# base of whole pixels, one wave one pixel wide.
small16() {
    local draw=(
        -fill "$base_colour" -draw "rectangle 3,15 10,15"
        -fill "$stem_colour" -draw "rectangle 6,13 7,14"
        -fill "$sphere_colour" -draw "circle 6.5,7.5 6.5,2"
        -fill "$lit_colour" -draw "circle 5.5,6.5 5.5,3"
        -fill "$capsule_colour" -draw "point 6,7 point 6,4 point 3,7 point 9,6 point 4,10 point 9,10"
        -fill none -stroke "$wave_colour" -strokewidth 1.3
        -draw "stroke-linecap round polyline 10.6,1.2 12.6,2.6 13.9,4.4 14.4,6.3"
    )
    save "$out/16x16/apps/zelphgain.png" -size 16x16 xc:none "${draw[@]}"
}

# 22 to 32 px: one drawing laid out for 32 px and scaled; every length is
# rounded to whole pixels so that edges fall on pixel borders. Capsules are
# solid discs: a hole of one pixel would read as noise.
small() { # size
    local size=$1
    local geometry
    geometry=$(awk -v s="$size" 'function p(v) { return int(v * s / 32 + 0.5) }
        BEGIN {
            pi = atan2(0, -1)
            cx = p(13) + 0.5; cy = p(15) + 0.5; r = p(10.5)
            printf "cx=%s cy=%s r=%s ", cx, cy, r
            printf "sphere_edge=%s ", cy - r
            printf "lit=\"%s,%s %s,%s\" ", cx - p(2), cy - p(2), cx - p(2), cy - p(2) - p(7.5)
            printf "stem_box=\"%d,%d %d,%d\" ", p(12), int(cy + r) - 1, p(15) - 1, p(29) - 1
            printf "base_box=\"%d,%d %d,%d\" ", p(6), p(29), p(21) - 1, p(31) - 1
            printf "capsule_r=%s ", s / 22
            # The capsule in front and a ring of five at 60 % of the radius.
            printf "caps=\"%s %s;", cx, cy
            for (k = 0; k < 5; k++) {
                a = 2 * pi * k / 5 - pi / 2
                printf "%d %d;", int(cx + r * 0.6 * cos(a) + 0.5), int(cy + r * 0.6 * sin(a) + 0.5)
            }
            printf "\" wave=\""
            for (a = -62; a <= -10; a += 6)
                printf " %.1f,%.1f", cx + (r + p(4.5)) * cos(a * pi / 180), cy + (r + p(4.5)) * sin(a * pi / 180)
            printf "\" wave_width=%.1f", s / 14
        }')
    eval "$geometry"
    local draw=(
        -fill "$base_colour" -draw "rectangle $base_box"
        -fill "$stem_colour" -draw "rectangle $stem_box"
        -fill "$sphere_colour" -draw "circle $cx,$cy $cx,$sphere_edge"
        -fill "$lit_colour" -draw "circle $lit"
    )
    local x y
    while IFS=' ' read -r x y; do
        [ -n "$x" ] || continue
        draw+=(-fill "$capsule_colour" -draw "translate $x,$y circle 0,0 0,$capsule_r")
    done < <(tr ';' '\n' <<<"$caps")
    draw+=(-fill none -stroke "$wave_colour" -strokewidth "$wave_width"
        -draw "stroke-linecap round stroke-linejoin round polyline$wave")
    save "$out/${size}x${size}/apps/zelphgain.png" -size "${size}x${size}" xc:none "${draw[@]}"
}

small16
for size in 22 24 32; do small "$size"; done
for size in 48 64 128 256; do large "$size"; done
