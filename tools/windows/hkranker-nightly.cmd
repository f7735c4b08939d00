@echo off
rem HKRanker's nightly job, for Task Scheduler (see README-Windows.txt).
rem Edit the two lines below for your BBS: HK is the BBS's directory as the
rem BBS knows it; HK_DRIVE_C is the folder that is the BBS's drive C: (leave
rem it out when the BBS is on this machine's own C:\HK).
set HK=C:\HK
set HK_DRIVE_C=D:\Emulator\C

rem The bulletins, then the night's entry in hkstats' history
rem (%LOCALAPPDATA%\hkranker\history.sqlite). Both append to hkranker.log.
"%~dp0hkranker.exe" >>"%~dp0hkranker.log" 2>&1
set RESULT=%ERRORLEVEL%
"%~dp0hkstats.exe" record >>"%~dp0hkranker.log" 2>&1
exit /b %RESULT%
