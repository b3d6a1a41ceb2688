#!/bin/sh
# The program's manifest and version resource, read back under Wine through the system's own
# resource and version calls: what Windows decides the program's DPI scaling, its controls'
# look, its long paths and Explorer's properties by.
#   resources_under_wine.sh PIPE-CONTROL.EXE RESOURCE_READER.EXE VERSION
set -eu
program=$1
reader=$2
version=$3

out=$(wine "$reader" "$program" | tr -d '\r')
failed=0
expect() {
    if ! printf '%s\n' "$out" | grep -qF -- "$1"; then
        echo "missing: $1" >&2
        failed=1
    fi
}
expect '<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>'
expect 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"'
expect '>PerMonitorV2</dpiAwareness>'
expect '<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true</longPathAware>'
expect '<requestedExecutionLevel level="asInvoker"'
expect "version=\"$version.0\""
expect 'ProductName=Pipe Control'
expect "ProductVersion=$version"
expect "FileVersion=$version"
expect "fixed=$version.0"
expect 'CompanyName=The Pipe Control developers'
expect 'FileDescription=Pipe Control: a console program driven through pipes'
expect 'LegalCopyright=Copyright (c) 2026 The Pipe Control developers'
expect 'OriginalFilename=pipe-control.exe'
if [ "$failed" -ne 0 ]; then
    printf 'what the program carries:\n%s\n' "$out" >&2
    exit 1
fi
echo "manifest and version resource as expected"
