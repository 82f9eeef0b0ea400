<!-- Runs several compiled Schematron sets over every XML file of a folder in one
     Saxon run: each set is compiled once, then applied to each document. -->
<xsl:stylesheet version="3.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform" xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xsl:param name="entree" as="xs:string"/>
  <xsl:param name="sortie" as="xs:string"/>
  <xsl:param name="feuilles" as="xs:string"/>
  <xsl:template name="xsl:initial-template">
    <xsl:variable name="docs" select="collection($entree || '?select=*.xml')"/>
    <xsl:for-each select="tokenize($feuilles, '\|')">
      <xsl:variable name="jeu" select="substring-before(., '=')"/>
      <xsl:variable name="xsl" select="substring-after(., '=')"/>
      <xsl:for-each select="$docs">
        <xsl:variable name="nom" select="tokenize(document-uri(.), '/')[last()]"/>
        <xsl:result-document href="{$sortie}/{$jeu}/{$nom}">
          <xsl:sequence select="transform(map{'stylesheet-location': $xsl, 'source-node': .})?output"/>
        </xsl:result-document>
      </xsl:for-each>
    </xsl:for-each>
  </xsl:template>
</xsl:stylesheet>
