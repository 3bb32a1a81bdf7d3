#!/bin/sh
# Fetches Microsoft.Web.WebView2 again with the .NET SDK (dotnet restore of a
# throwaway project in a scratch folder), checks the package's SHA-256 and
# that every file kept here equals the package's. Run by hand; the build and
# the tests never fetch anything.
set -eu

version=1.0.4314.35
sha256=90778deb1b77e36292828b4b5833c9255c27533f40e0ddd55891ae718944edc4
here=$(cd "$(dirname "$0")" && pwd)

command -v dotnet >/dev/null || { echo "fetch.sh: needs the .NET SDK (dotnet)" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cat >"$scratch/fetch.csproj" <<PROJECT
<Project Sdk="Microsoft.NET.Sdk">
  <PropertyGroup><TargetFramework>netstandard2.0</TargetFramework></PropertyGroup>
  <ItemGroup><PackageReference Include="Microsoft.Web.WebView2" Version="$version" /></ItemGroup>
</Project>
PROJECT
NUGET_PACKAGES="$scratch/packages" dotnet restore "$scratch/fetch.csproj" >/dev/null
package="$scratch/packages/microsoft.web.webview2/$version"

echo "$sha256  $package/microsoft.web.webview2.$version.nupkg" | sha256sum -c -
cmp "$package/build/native/x64/WebView2Loader.dll" "$here/WebView2Loader.dll"
cmp "$package/build/native/include/WebView2.h" "$here/include/WebView2.h"
cmp "$package/LICENSE.txt" "$here/LICENSE.txt"
echo "fetch.sh: the files here are Microsoft.Web.WebView2 $version's"
