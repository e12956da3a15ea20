<#
================================================================================
 Tembris POS — SambaPOS veri dışa aktarım aracı

 SambaPOS 5'in kurulu olduğu kasa bilgisayarında çalışır. SambaSettings.txt
 içindeki SQL Server bağlantısıyla SambaPOS'un ürün, kategori, fiyat,
 sipariş etiketi, menü, masa ve müşteri tablolarını okur ve tek bir
 "sambapos-verisi.json" dosyası üretir.

 Bu dosyayı web uygulamasında Tembris POS › Yönetim › Ürünler ›
 İçe / Dışa Aktar › "SambaPOS'tan Al" › Dosyadan yükle ile içe alın.
 Okuma kasa bilgisayarında yapıldığı için sunucunun SQL Server sürücüsüne
 ihtiyacı yoktur.

 Elle çalıştırmak için:
   - dosyaya sağ tıklayıp "PowerShell ile çalıştır" deyin, ya da
   - powershell -ExecutionPolicy Bypass -File sambapos-aktar.ps1

 İsteğe bağlı parametreler:
   -Baglanti "Data Source=...;Database=...;User Id=...;Password=..."
             SambaSettings.txt yerine bu bağlantı cümlesini (ya da yalnızca
             veritabanı adını) kullanır.
   -Cikti    "C:\yol\dosya.json"
             Dosyayı masaüstü yerine bu yola yazar.

 Kasa istemcisi bu betiği gizli olarak -Sessiz ile çalıştırır: tuş
 beklenmez; hata olursa mesaj standart hataya yazılır ve çıkış kodu 1 olur.
================================================================================
#>
param(
    [string]$Baglanti = '',
    [string]$Cikti = '',
    [switch]$Sessiz
)

$ErrorActionPreference = 'Stop'
[Console]::OutputEncoding = [System.Text.Encoding]::UTF8

function Bilgi($mesaj) {
    if (-not $Sessiz) { Write-Host ('▶ {0}' -f $mesaj) -ForegroundColor Cyan }
}

function AyarDosyasi {
    $adaylar = @(
        (Join-Path $env:ProgramData 'SambaPOS\SambaPOS5\SambaSettings.txt'),
        (Join-Path ([Environment]::GetFolderPath('MyDocuments')) 'SambaPOS5\SambaSettings.txt'),
        (Join-Path $env:PUBLIC 'Documents\SambaPOS5\SambaSettings.txt')
    )
    foreach ($aday in $adaylar) {
        if (Test-Path -LiteralPath $aday) { return $aday }
    }
    $kokler = @((Join-Path $env:ProgramData 'SambaPOS'), 'C:\Users\*\Documents\SambaPOS5')
    $bulunan = Get-ChildItem -Path $kokler -Filter SambaSettings.txt -Recurse -ErrorAction SilentlyContinue |
        Select-Object -First 1
    if ($bulunan) { return $bulunan.FullName }
}

$tablolar = @(
    'MenuItems', 'MenuItemPortions', 'MenuItemPrices', 'TaxTemplates', 'TaxTemplateMaps',
    'ScreenMenus', 'ScreenMenuCategories', 'ScreenMenuItems', 'OrderTagGroups', 'OrderTags',
    'OrderTagMaps', 'EntityTypes', 'EntityCustomFields', 'EntityScreens', 'EntityScreenItems',
    'Entities', 'Accounts'
)
# Yalnızca sayılır: fiş geçmişi aktarılmaz.
$sayilar = @('Users', 'Printers', 'Tickets')

try {
    $cumle = $Baglanti
    if (-not $cumle) {
        $ayar = AyarDosyasi
        if (-not $ayar) {
            throw 'Bu bilgisayarda SambaSettings.txt bulunamadı — SambaPOS 5 burada kurulu mu? (-Baglanti ile bağlantı cümlesini verin)'
        }
        Bilgi ('Ayar dosyası: {0}' -f $ayar)
        # Boş dosya $null okunur; [string] onu boş metne çevirir.
        $icerik = [string](Get-Content -LiteralPath $ayar -Raw)
        $eslesme = [regex]::Match($icerik, '<ConnectionString>(.*?)</ConnectionString>', 'IgnoreCase')
        if ($eslesme.Success) {
            $cumle = [System.Net.WebUtility]::HtmlDecode($eslesme.Groups[1].Value).Trim()
        }
    }
    # SambaPOS'un kendi kuralı: bağlantı yoksa SambaPOS5, yalnızca ad varsa o veritabanı;
    # ikisi de yerel SQLEXPRESS üzerinde, Windows kimlik doğrulamasıyla.
    if (-not $cumle) { $cumle = 'SambaPOS5' }
    if (-not $cumle.Contains('=')) {
        $cumle = 'Data Source=.\SQLEXPRESS;Initial Catalog={0};Integrated Security=True' -f $cumle
    }
    # SQL istemcisi için Pwd da Password'dür: ikisi de gizlenir.
    Bilgi ('Bağlantı: {0}' -f [regex]::Replace($cumle, '(Password|Pwd)\s*=[^;]*', 'Password=***', 'IgnoreCase'))

    Add-Type -AssemblyName System.Data
    $sql = New-Object System.Data.SqlClient.SqlConnection $cumle
    $sql.Open()
    Bilgi ('SQL Server''a bağlandı: {0} / {1}' -f $sql.DataSource, $sql.Database)

    $veri = [ordered]@{
        kaynak   = 'SambaPOS'
        surum    = 1
        tarih    = (Get-Date).ToString('s')
        sunucu   = $sql.DataSource
        db       = $sql.Database
        tablolar = [ordered]@{}
        sayilar  = [ordered]@{}
    }

    foreach ($tablo in $tablolar) {
        $komut = $sql.CreateCommand()
        $komut.CommandText = 'SELECT * FROM [{0}]' -f $tablo
        $okuyucu = $komut.ExecuteReader()
        $sutunlar = @(for ($i = 0; $i -lt $okuyucu.FieldCount; $i++) { $okuyucu.GetName($i) })
        $satirlar = New-Object System.Collections.Generic.List[object]
        while ($okuyucu.Read()) {
            $satir = [ordered]@{}
            for ($i = 0; $i -lt $sutunlar.Count; $i++) {
                $deger = $okuyucu.GetValue($i)
                if ($deger -is [System.DBNull]) { $deger = $null }
                elseif ($deger -is [System.Guid]) { $deger = $deger.ToString() }
                elseif ($deger -is [datetime]) { $deger = $deger.ToString('s') }
                elseif ($deger -is [decimal]) { $deger = [double]$deger }
                elseif ($deger -is [bool]) { $deger = [int]$deger }
                elseif ($deger -is [byte[]]) { $deger = $null }
                $satir[$sutunlar[$i]] = $deger
            }
            $satirlar.Add($satir)
        }
        $okuyucu.Close()
        $veri.tablolar[$tablo] = $satirlar
        Bilgi ('{0}: {1} satır' -f $tablo, $satirlar.Count)
    }

    foreach ($tablo in $sayilar) {
        $komut = $sql.CreateCommand()
        $komut.CommandText = 'SELECT COUNT(*) FROM [{0}]' -f $tablo
        $veri.sayilar[$tablo] = [int]$komut.ExecuteScalar()
    }
    $sql.Close()

    if (-not $Cikti) {
        $Cikti = Join-Path ([Environment]::GetFolderPath('Desktop')) 'sambapos-verisi.json'
    }
    # Dosya ancak şimdi, tek parça yazılır: yarıda kalan çalışma yarım dosya bırakmaz.
    $json = ConvertTo-Json -InputObject $veri -Depth 6 -Compress
    [System.IO.File]::WriteAllText($Cikti, $json, (New-Object System.Text.UTF8Encoding $false))

    if ($Sessiz) { exit 0 }

    $boyut = (Get-Item -LiteralPath $Cikti).Length
    Write-Host ''
    Write-Host ('✓ Tamam: {0} ({1} KB)' -f $Cikti, [math]::Round($boyut / 1024)) -ForegroundColor Green
    Write-Host '  Bu dosyayı Tembris POS › Yönetim › Ürünler › İçe / Dışa Aktar › SambaPOS''tan Al › Dosyadan yükle ile içe alın.'
}
catch {
    if ($Sessiz) {
        [Console]::Error.WriteLine($_.Exception.Message)
        exit 1
    }
    Write-Host ''
    Write-Host ('✗ Hata: {0}' -f $_.Exception.Message) -ForegroundColor Red
}

Write-Host ''
Write-Host 'Kapatmak için bir tuşa basın...'
$null = $Host.UI.RawUI.ReadKey('NoEcho,IncludeKeyDown')
