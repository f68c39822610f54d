#!/usr/bin/env bash
# Draws the program's images into Resources/ with ImageMagick: the window icon
# (a spherical microphone array on its stand) and the check and cross lights.
# The output is byte-for-byte reproducible: no time stamps, no metadata.
set -euo pipefail
cd "$(dirname "$0")/../Resources"

# Palette PNGs without the date and time chunks ImageMagick would add. The
# palette reduction leaves the background at an alpha of about 1/255, which
# is set back to fully transparent.
save() { # output file, convert arguments...
    local out=$1
    shift
    convert "$@" -colors 64 -channel A -fx 'a < 0.02 ? 0 : a' +channel \
        -strip +set date:create +set date:modify \
        -define png:exclude-chunks=date,time -depth 8 "$out"
}

# Window icon, 509x433: sphere with the visible capsules, stem and base.
icon() {
    local cx=254 cy=195 r=145
    local draw=()
    draw+=(-fill '#5a6270' -draw "roundrectangle 244,330 264,392 6,6")
    draw+=(-fill '#3c424c' -draw "roundrectangle 150,386 358,414 14,14")
    draw+=(-fill '#2f3a4a' -draw "circle $cx,$cy $((cx + r)),$cy")
    # Lit side: a lighter disc inside the sphere, shifted towards the upper left.
    draw+=(-fill '#46566c' -draw "circle $((cx - 25)),$((cy - 25)) $((cx + 85)),$((cy - 25))")
    # Capsules: one in front, a ring of five and a ring of ten, foreshortened
    # towards the rim as on a sphere seen from the front.
    local capsules
    capsules=$(awk -v cx=$cx -v cy=$cy -v r=$r 'BEGIN {
        pi = atan2(0, -1)
        print cx, cy, 15, 15
        for (k = 0; k < 5; k++) {
            a = 2 * pi * k / 5 - pi / 2; d = 0.5
            printf "%d %d %d %d\n", cx + r * d * cos(a), cy + r * d * sin(a), 14, 12
        }
        for (k = 0; k < 10; k++) {
            a = 2 * pi * k / 10 - pi / 2 + pi / 10; d = 0.84
            printf "%d %d %d %d\n", cx + r * d * cos(a), cy + r * d * sin(a), 10, 8
        }
    }')
    while read -r x y rx ry; do
        draw+=(-fill '#d8dde4' -draw "ellipse $x,$y $rx,$ry 0,360")
        draw+=(-fill '#8a94a2' -draw "ellipse $x,$y $((rx / 2)),$((ry / 2)) 0,360")
    done <<<"$capsules"
    # Sound arriving from the upper right.
    draw+=(-fill none -stroke '#e0a020' -strokewidth 10)
    # Each wave is a polyline along a circle around the sphere.
    local waves
    waves=$(awk -v cx=$cx -v cy=$cy 'BEGIN {
        pi = atan2(0, -1)
        for (r = 172; r <= 200; r += 28) {
            printf "polyline"
            for (a = -60; a <= -20; a += 4)
                printf " %d,%d", cx + r * cos(a * pi / 180), cy + r * sin(a * pi / 180)
            printf " "
        }
    }')
    draw+=(-draw "stroke-linecap round stroke-linejoin round $waves")
    save tarvo.png -size 509x433 xc:none "${draw[@]}"
}

# A check mark and a cross on a round disc, drawn large and scaled down.
light() { # output file, size, disc colour, mark drawing
    local out=$1 size=$2 colour=$3 mark=$4
    save "$out" -size 512x512 xc:none \
        -fill "$colour" -draw "circle 256,256 256,16" \
        -fill none -stroke white -strokewidth 64 \
        -draw "stroke-linecap round stroke-linejoin round $mark" \
        -resize "${size}x${size}"
}

readonly check_mark="polyline 136,270 222,356 380,166"
readonly cross_mark="line 166,166 346,346 line 346,166 166,346"

icon
light check.png 256 '#1f9d35' "$check_mark"
light delete.png 256 '#d0202a' "$cross_mark"
light smallCheck.png 16 '#1f9d35' "$check_mark"
light smallDelete.png 16 '#d0202a' "$cross_mark"
