# The Windows check's rules that need no Windows: SHA256SUMS read, the page
# file held against the exe, a release channel the machine lacks, where the
# window stands. run.ps1 uses them on Windows; powershell.test.mjs runs
# them under PowerShell 7 on Linux.

# The digest SHA256SUMS gives for the file called $Name, in lower case.
function Get-ExpectedHash {
  param([Parameter(Mandatory)][string]$Sums, [Parameter(Mandatory)][string]$Name)
  foreach ($line in Get-Content -LiteralPath $Sums) {
    # sha256sum's lines: the digest, a space, a space or '*' (binary), the name.
    if ($line -match '^([0-9A-Fa-f]{64}) [ *](.+)$' -and $Matches[2] -ceq $Name) {
      return $Matches[1].ToLowerInvariant()
    }
  }
  throw "$Sums names no $Name"
}

# The exe's SHA-256 against the one its SHA256SUMS gives.
function Test-ReleaseHash {
  param([Parameter(Mandatory)][string]$Exe, [Parameter(Mandatory)][string]$Sums)
  $expected = Get-ExpectedHash -Sums $Sums -Name (Split-Path -Leaf $Exe)
  $actual = (Get-FileHash -Algorithm SHA256 -LiteralPath $Exe).Hash.ToLowerInvariant()
  [pscustomobject]@{ Expected = $expected; Actual = $actual; Matches = $expected -eq $actual }
}

# Whether the page file is the document the exe carries: the exe holds the
# document's bytes whole, from its doctype to the NUL that ends them there.
function Test-PageFileIsDocument {
  param([Parameter(Mandatory)][string]$PageFile, [Parameter(Mandatory)][string]$Exe)
  # One byte a character, so that a text search finds bytes.
  $latin1 = [Text.Encoding]::GetEncoding(28591)
  $page = $latin1.GetString([IO.File]::ReadAllBytes($PageFile))
  $exe = $latin1.GetString([IO.File]::ReadAllBytes($Exe))
  if (-not $page.StartsWith('<!doctype html>', [StringComparison]::OrdinalIgnoreCase)) { return $false }
  $at = $exe.IndexOf($page, [StringComparison]::Ordinal)
  while ($at -ge 0) {
    if ($at + $page.Length -lt $exe.Length -and $exe[$at + $page.Length] -eq [char]0) { return $true }
    $at = $exe.IndexOf($page, $at + 1, [StringComparison]::Ordinal)
  }
  $false
}

# A WebView2 release channel that the machine has no runtime of, for the
# ReleaseChannels policy that hides the runtime from the program: Canary
# first, as docs/windows.md asks, then Internal, Dev, Beta. $Present holds
# the channels found (0 release, 1 Beta, 2 Dev, 3 Canary, 4 Internal).
function Select-AbsentChannel {
  param([int[]]$Present = @())
  foreach ($channel in 3, 4, 2, 1) { if ($Present -notcontains $channel) { return $channel } }
  throw 'every WebView2 channel is installed here: no policy can hide the runtime'
}

# What is wrong with where the window stands, as lines (none when it is
# right): its title bar, along its top edge, inside the work area; within
# the work area wherever it fits; centred across the screen otherwise.
# Rectangles have Left, Top, Right and Bottom.
function Test-WindowPlacement {
  param([Parameter(Mandatory)]$Window, [Parameter(Mandatory)]$WorkArea, [Parameter(Mandatory)]$Screen)
  $faults = @()
  $width = $Window.Right - $Window.Left
  $height = $Window.Bottom - $Window.Top
  if ($Window.Top -lt $WorkArea.Top -or $Window.Top -ge $WorkArea.Bottom) {
    $faults += "the title bar is outside the work area: the window's top is $($Window.Top), the work area $($WorkArea.Top) to $($WorkArea.Bottom)"
  }
  if ($height -le $WorkArea.Bottom - $WorkArea.Top -and $Window.Bottom -gt $WorkArea.Bottom) {
    $faults += "the window fits the work area's height but ends at $($Window.Bottom), below its bottom $($WorkArea.Bottom)"
  }
  if ($width -le $WorkArea.Right - $WorkArea.Left) {
    if ($Window.Left -lt $WorkArea.Left -or $Window.Right -gt $WorkArea.Right) {
      $faults += "the window fits the work area's width but spans $($Window.Left) to $($Window.Right), beyond $($WorkArea.Left) to $($WorkArea.Right)"
    }
  } elseif ([Math]::Abs(($Window.Left + $Window.Right) - ($WorkArea.Left + $WorkArea.Right)) -gt 1) {
    $faults += "the window is wider than the work area and not centred on it: it spans $($Window.Left) to $($Window.Right)"
  }
  if ($width -le $Screen.Right - $Screen.Left -and $WorkArea.Left -eq $Screen.Left -and $WorkArea.Right -eq $Screen.Right -and
      [Math]::Abs(($Window.Left + $Window.Right) - ($Screen.Left + $Screen.Right)) -gt 1) {
    $faults += "the window is not centred across the screen: it spans $($Window.Left) to $($Window.Right)"
  }
  , $faults
}

# Whether rectangle $Inner lies wholly within $Outer.
function Test-Within {
  param([Parameter(Mandatory)]$Inner, [Parameter(Mandatory)]$Outer)
  $Inner.Left -ge $Outer.Left -and $Inner.Top -ge $Outer.Top -and $Inner.Right -le $Outer.Right -and $Inner.Bottom -le $Outer.Bottom
}

Export-ModuleMember -Function Get-ExpectedHash, Test-ReleaseHash, Test-PageFileIsDocument, Select-AbsentChannel,
  Test-WindowPlacement, Test-Within
