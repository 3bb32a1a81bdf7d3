#Requires -Version 7
<#
.SYNOPSIS
  docs/windows.md's ten-minute check, run by itself on a Windows PC (x64)
  with the WebView2 runtime: the release's hash, the exe's window through UI
  Automation, the user flows in its view over the DevTools protocol, no
  context menu and no developer tools, the close, and the default-browser
  fallback under a release-channel policy that hides the runtime.

.DESCRIPTION
  Needs PowerShell 7, Node.js 20 or later and `npm ci` in the checkout (for
  playwright-core), and an administrator for the fallback's policy, which it
  sets for cadrix.exe alone and takes away again. It closes the window it
  opened and the browser the fallback started, and nothing else. Each stage
  leaves a screenshot in -Out, with the window's UI Automation tree, the
  runtime's version, the flows' output and summary.txt; the exit status is 0
  when every stage passed.

.EXAMPLE
  pwsh tests/windows-real/run.ps1 -Dist dist
#>
param(
  # The folder with cadrix.exe and SHA256SUMS (make release's dist/).
  [string]$Dist = (Join-Path $PSScriptRoot '../../dist'),
  # Where the screenshots, the tree and the summary go.
  [string]$Out = (Join-Path $PSScriptRoot '../../build/windows-real'),
  # The DevTools port asked of the runtime.
  [int]$Port = 9229
)
$ErrorActionPreference = 'Stop'

if (-not $IsWindows) {
  Write-Error 'run.ps1 checks the exe on Windows; here only its portable parts run (tests/windows-real/powershell.test.mjs)' -ErrorAction Continue
  exit 2
}

Import-Module (Join-Path $PSScriptRoot 'checks.psm1') -Force
Add-Type -AssemblyName UIAutomationClient, UIAutomationTypes, System.Windows.Forms, System.Drawing
Add-Type -Namespace Cadrix -Name Input -MemberDefinition @'
[DllImport("user32.dll")] public static extern bool SetForegroundWindow(IntPtr window);
[DllImport("user32.dll")] public static extern bool SetCursorPos(int x, int y);
[DllImport("user32.dll")] public static extern void mouse_event(uint flags, uint x, uint y, uint data, UIntPtr extra);
[DllImport("user32.dll")] public static extern bool SetProcessDPIAware();
'@
# Rectangles and screenshots in the same pixels as the screen's own.
[void][Cadrix.Input]::SetProcessDPIAware()

$checkout = (Resolve-Path (Join-Path $PSScriptRoot '../..')).Path
$Dist = (Resolve-Path $Dist).Path
New-Item -ItemType Directory -Force $Out | Out-Null
$Out = (Resolve-Path $Out).Path
$caption = '栎盏 · 图片等比缩放'
$uia = [System.Windows.Automation.AutomationElement]
$scope = [System.Windows.Automation.TreeScope]
$failures = [Collections.Generic.List[string]]::new()
$summary = Join-Path $Out 'summary.txt'
Set-Content -LiteralPath $summary -Value "cadrix Windows check, $(Get-Date -Format o)" -Encoding utf8

function Write-Result([string]$line) {
  Write-Host $line
  Add-Content -LiteralPath $summary -Value $line -Encoding utf8
}

# One stage: its failure is noted and the next stage still runs, unless it is $Needed.
function Invoke-Stage([string]$Name, [scriptblock]$Body, [switch]$Needed) {
  try {
    & $Body
    Write-Result "ok      $Name"
  } catch {
    $failures.Add("${Name}: $_")
    Write-Result "FAILED  ${Name}: $_"
    if ($Needed) { throw "stopped: '$Name' is needed by the stages after it" }
  }
}

function Save-Screenshot([string]$Name) {
  $area = [System.Windows.Forms.SystemInformation]::VirtualScreen
  $bitmap = [System.Drawing.Bitmap]::new($area.Width, $area.Height)
  $graphics = [System.Drawing.Graphics]::FromImage($bitmap)
  try {
    $graphics.CopyFromScreen($area.Left, $area.Top, 0, 0, $bitmap.Size)
    $bitmap.Save((Join-Path $Out "$Name.png"), [System.Drawing.Imaging.ImageFormat]::Png)
  } finally {
    $graphics.Dispose()
    $bitmap.Dispose()
  }
}

function ConvertTo-Edges($rect) {
  [pscustomobject]@{ Left = [int]$rect.Left; Top = [int]$rect.Top; Right = [int]$rect.Right; Bottom = [int]$rect.Bottom }
}

function Format-Edges($edges) { "($($edges.Left), $($edges.Top)) to ($($edges.Right), $($edges.Bottom))" }

# Polls $Probe every 200 ms until it gives something, for at most $Seconds.
function Wait-For([string]$What, [scriptblock]$Probe, [int]$Seconds = 30) {
  $end = (Get-Date).AddSeconds($Seconds)
  while ((Get-Date) -lt $end) {
    $value = & $Probe
    if ($value) { return $value }
    Start-Sleep -Milliseconds 200
  }
  throw "no $What within $Seconds s"
}

# The top-level windows on the desktop, as UI Automation lists them.
function Get-TopWindows {
  $uia::RootElement.FindAll($scope::Children, [System.Windows.Automation.Condition]::TrueCondition)
}

function Find-MainWindow([int]$ProcessId) {
  foreach ($window in Get-TopWindows) {
    if ($window.Current.Name -ceq $caption -and $window.Current.ProcessId -eq $ProcessId) { return $window }
  }
}

# The element's subtree, one line an element, indented by depth.
function Write-Tree($element, [string]$Path, [int]$Depth = 0) {
  $walker = [System.Windows.Automation.TreeWalker]::RawViewWalker
  $current = $element.Current
  $line = ('  ' * $Depth) + "$($current.ControlType.ProgrammaticName) name='$($current.Name)' class='$($current.ClassName)'" +
    " rect=$(Format-Edges (ConvertTo-Edges $current.BoundingRectangle)) process=$($current.ProcessId)"
  Add-Content -LiteralPath $Path -Value $line -Encoding utf8
  if ($Depth -ge 12) { return }
  for ($child = $walker.GetFirstChild($element); $child; $child = $walker.GetNextSibling($child)) {
    Write-Tree $child $Path ($Depth + 1)
  }
}

# The browser view's own window: the first window of Chromium's classes below the main window.
function Find-ViewWindow($window) {
  $walker = [System.Windows.Automation.TreeWalker]::RawViewWalker
  $queue = [Collections.Generic.Queue[object]]::new()
  $queue.Enqueue($window)
  while ($queue.Count -gt 0) {
    $element = $queue.Dequeue()
    for ($child = $walker.GetFirstChild($element); $child; $child = $walker.GetNextSibling($child)) {
      if ($child.Current.ClassName -like 'Chrome_*') { return $child }
      $queue.Enqueue($child)
    }
  }
}

function Get-RuntimeVersion {
  $client = 'Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'
  foreach ($key in "HKLM:\SOFTWARE\WOW6432Node\$client", "HKCU:\SOFTWARE\$client") {
    $version = (Get-ItemProperty -LiteralPath $key -ErrorAction SilentlyContinue).pv
    if ($version -and $version -ne '0.0.0.0') { return $version }
  }
}

# The channels with a runtime registered, machine-wide or per user (0 release ... 4 Internal).
function Get-PresentChannels {
  $keys = '{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}', '{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}',
    '{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}', '{65C35B14-6C1D-4122-AC46-7148CC9D6497}', '{BE59E8FD-089A-411B-A3B0-051D9E417818}'
  foreach ($channel in 0..4) {
    foreach ($root in 'HKLM:\SOFTWARE\WOW6432Node', 'HKCU:\SOFTWARE') {
      $state = Get-ItemProperty -LiteralPath "$root\Microsoft\EdgeUpdate\ClientState\$($keys[$channel])" -ErrorAction SilentlyContinue
      if ($state.EBWebView) { $channel; break }
    }
  }
}

$exe = Join-Path ([IO.Path]::GetTempPath()) 'cadrix-check\cadrix.exe'
$process = $null
$window = $null
$view = $null

try {
  Invoke-Stage 'the WebView2 runtime is installed' -Needed {
    $version = Get-RuntimeVersion
    Set-Content -LiteralPath (Join-Path $Out 'runtime.txt') -Value "WebView2 runtime: $(if ($version) { $version } else { 'none' })" -Encoding utf8
    if (-not $version) { throw 'none is registered (docs/windows.md, step 2); the fallback alone can be checked by hand' }
    Write-Result "        runtime $version"
  }

  Invoke-Stage 'the hash is the one in SHA256SUMS' -Needed {
    $hash = Test-ReleaseHash -Exe (Join-Path $Dist 'cadrix.exe') -Sums (Join-Path $Dist 'SHA256SUMS')
    if (-not $hash.Matches) { throw "cadrix.exe hashes to $($hash.Actual), SHA256SUMS says $($hash.Expected): do not run it" }
    New-Item -ItemType Directory -Force (Split-Path $exe) | Out-Null
    Copy-Item -LiteralPath (Join-Path $Dist 'cadrix.exe') -Destination $exe -Force
  }

  Invoke-Stage 'the exe opens its window, placed on the screen, with the browser view inside' -Needed {
    $env:WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS = "--remote-debugging-port=$Port"
    try {
      $script:process = Start-Process -FilePath $exe -WorkingDirectory (Split-Path $exe) -PassThru
    } finally {
      Remove-Item Env:WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS
    }
    # Held from now on, so that the exit code can still be read after the exit.
    $null = $process.Handle
    $script:window = Wait-For 'window captioned 栎盏 · 图片等比缩放' { Find-MainWindow $process.Id }
    $script:view = Wait-For 'browser view inside the window' { Find-ViewWindow $window }
    Start-Sleep -Seconds 2
    Save-Screenshot '1-window'
    Write-Tree $window (Join-Path $Out 'uia-tree.txt')

    $outer = ConvertTo-Edges $window.Current.BoundingRectangle
    $inner = ConvertTo-Edges $view.Current.BoundingRectangle
    $screen = [System.Windows.Forms.Screen]::PrimaryScreen
    $work = ConvertTo-Edges $screen.WorkingArea
    $bounds = ConvertTo-Edges $screen.Bounds
    Write-Result "        window $(Format-Edges $outer), view $(Format-Edges $inner) ($($view.Current.ClassName))"
    Write-Result "        screen $(Format-Edges $bounds), work area $(Format-Edges $work)"
    $faults = Test-WindowPlacement -Window $outer -WorkArea $work -Screen $bounds
    if (-not (Test-Within -Inner $inner -Outer $outer)) { $faults += 'the browser view is not inside the window' }
    if ($faults.Count) { throw ($faults -join '; ') }
  }

  Invoke-Stage 'the user flows in the view, over the DevTools protocol' {
    $log = Join-Path $Out 'flows.txt'
    & node (Join-Path $checkout 'tests/windows-real/drive.mjs') "http://127.0.0.1:$Port" 2>&1 | Tee-Object -FilePath $log | Out-Host
    $status = $LASTEXITCODE
    Save-Screenshot '2-after-the-flows'
    if ($status -ne 0) { throw "the driver ended with $status (flows.txt)" }
  }

  Invoke-Stage 'no context menu and no developer tools for the user' {
    $before = @(Get-TopWindows | ForEach-Object { $_.Current.NativeWindowHandle })
    [void][Cadrix.Input]::SetForegroundWindow([IntPtr]$window.Current.NativeWindowHandle)
    $inner = ConvertTo-Edges $view.Current.BoundingRectangle
    [void][Cadrix.Input]::SetCursorPos([int](($inner.Left + $inner.Right) / 2), [int](($inner.Top + $inner.Bottom) / 2))
    # MOUSEEVENTF_RIGHTDOWN, then MOUSEEVENTF_RIGHTUP.
    [Cadrix.Input]::mouse_event(0x0008, 0, 0, 0, [UIntPtr]::Zero)
    [Cadrix.Input]::mouse_event(0x0010, 0, 0, 0, [UIntPtr]::Zero)
    Start-Sleep -Seconds 1
    Save-Screenshot '3-right-click'
    $menus = @($window.FindAll($scope::Descendants, [System.Windows.Automation.PropertyCondition]::new(
      $uia::ControlTypeProperty, [System.Windows.Automation.ControlType]::Menu)))
    [System.Windows.Forms.SendKeys]::SendWait('{ESC}')
    foreach ($keys in '{F12}', '^+i', '^+j') {
      [void][Cadrix.Input]::SetForegroundWindow([IntPtr]$window.Current.NativeWindowHandle)
      [System.Windows.Forms.SendKeys]::SendWait($keys)
    }
    Start-Sleep -Seconds 2
    Save-Screenshot '4-developer-tools-keys'
    # A menu or the developer tools would be a new window of the exe or of the runtime's processes.
    $new = @(Get-TopWindows | Where-Object {
      $before -notcontains $_.Current.NativeWindowHandle -and
        (Get-Process -Id $_.Current.ProcessId -ErrorAction SilentlyContinue).ProcessName -in 'cadrix', 'msedgewebview2'
    } | ForEach-Object { "'$($_.Current.Name)' ($($_.Current.ClassName))" })
    $devTools = @((Invoke-RestMethod "http://127.0.0.1:$Port/json/list") | Where-Object { $_.url -like 'devtools://*' })
    $faults = @()
    if ($menus.Count) { $faults += "a menu opened in the window on a right-click" }
    if ($new.Count) { $faults += "new windows opened: $($new -join ', ')" }
    if ($devTools.Count) { $faults += "the developer tools opened: $($devTools.url -join ', ')" }
    if ($faults.Count) { throw ($faults -join '; ') }
  }

  Invoke-Stage 'the window closes, the process ends with exit status 0' {
    $window.GetCurrentPattern([System.Windows.Automation.WindowPattern]::Pattern).Close()
    if (-not $process.WaitForExit(30000)) { throw 'the process is still running 30 s after the close' }
    if ($process.ExitCode -ne 0) { throw "the exit status is $($process.ExitCode)" }
    if (Get-Process -Id $process.Id -ErrorAction SilentlyContinue) { throw 'the process is still listed' }
    Save-Screenshot '5-closed'
  }

  Invoke-Stage 'with the runtime hidden by policy, the page opens in the default browser' {
    $channel = Select-AbsentChannel -Present @(Get-PresentChannels)
    $policies = 'HKLM:\SOFTWARE\Policies\Microsoft\Edge\WebView2\ReleaseChannels'
    $madeKey = -not (Test-Path -LiteralPath $policies)
    New-Item -Path $policies -Force | Out-Null
    New-ItemProperty -LiteralPath $policies -Name 'cadrix.exe' -Value "$channel" -PropertyType String -Force | Out-Null
    $browsers = @()
    try {
      $pageFile = Join-Path $env:LOCALAPPDATA 'Cadrix\Cadrix.html'
      Remove-Item -LiteralPath $pageFile -Force -ErrorAction SilentlyContinue
      $earlier = @(Get-CimInstance Win32_Process | ForEach-Object ProcessId)
      $fallback = Start-Process -FilePath $exe -WorkingDirectory (Split-Path $exe) -PassThru
      $null = $fallback.Handle
      $sawWindow = $false
      $end = (Get-Date).AddSeconds(60)
      while (-not $fallback.HasExited -and (Get-Date) -lt $end) {
        if (Find-MainWindow $fallback.Id) { $sawWindow = $true }
        Start-Sleep -Milliseconds 200
      }
      if (-not $fallback.HasExited) { throw 'the exe is still running 60 s after it started' }
      $faults = @()
      if ($fallback.ExitCode -ne 0) { $faults += "the exit status is $($fallback.ExitCode)" }
      if ($sawWindow) { $faults += 'the exe opened its window with the runtime hidden' }
      if (-not (Test-Path -LiteralPath $pageFile)) { throw "no page file at $pageFile" }
      if (-not (Test-PageFileIsDocument -PageFile $pageFile -Exe $exe)) { $faults += "$pageFile is not the document the exe carries" }
      $opened = Wait-For 'browser started on the page file' {
        @(Get-CimInstance Win32_Process | Where-Object {
          $earlier -notcontains $_.ProcessId -and $_.CommandLine -match 'Cadrix(/|\\|%5C)Cadrix\.html'
        })
      }
      $browsers = @($opened | ForEach-Object ProcessId)
      Write-Result "        default browser: $(($opened | ForEach-Object { "$($_.Name): $($_.CommandLine)" }) -join '; ')"
      Start-Sleep -Seconds 3
      Save-Screenshot '6-fallback'
      if ($faults.Count) { throw ($faults -join '; ') }
    } finally {
      foreach ($id in $browsers) { Stop-Process -Id $id -Force -ErrorAction SilentlyContinue }
      Remove-ItemProperty -LiteralPath $policies -Name 'cadrix.exe' -ErrorAction SilentlyContinue
      if ($madeKey) { Remove-Item -LiteralPath $policies -ErrorAction SilentlyContinue }
    }
  }
} catch {
  Write-Result "$_"
} finally {
  if ($process -and -not $process.HasExited) { Stop-Process -Id $process.Id -Force }
}

if ($failures.Count) {
  Write-Result "$($failures.Count) stage(s) failed; send $Out back with docs/windows.md's list"
  exit 1
}
Write-Result 'every stage passed'
